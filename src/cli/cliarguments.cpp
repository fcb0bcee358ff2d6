/*
 * Turns servoctl's argument list into a CliArguments and supplies its help texts.
 * parseCliArguments makes one pass that sorts arguments into options and positionals. It then
 * looks the first positional up in the Commands table for the command and its exact file count.
 * Finally it refuses option and file combinations the chosen command can't use, each with its own
 * message. cliUsageText is the full usage, cliCommandHelp cuts one command's lines out of it by
 * column position, and needsAdapter and dataOnStandardOutput answer questions about a parsed
 * result.
 */
#include "cliarguments.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <cmath>
#include <utility>

namespace servoprog {

namespace {

// Every message uses the "servoctl" translation context, so translations are looked up under that
// one name.
QString tr(const char* text) {
    return QCoreApplication::translate("servoctl", text);
}

/// An option that may be given once: whether it was given before; it counts as given now.
bool seenBefore(bool& seen) {
    const bool before = seen;
    seen = true;
    return before;
}

// files is the exact number of positional arguments the command takes after its name;
// parseCliArguments refuses any other count.
struct CommandInfo {
    const char* name;
    CliArguments::Command command;
    int files;
};

// help is not in this table; parseCliArguments handles it first, and findCommand returns null for
// it, so "help help" is refused.
constexpr CommandInfo Commands[] = {
    {"info", CliArguments::Command::Info, 0},
    {"read", CliArguments::Command::Read, 1},
    {"write", CliArguments::Command::Write, 1},
    {"default", CliArguments::Command::Default, 0},
    {"update", CliArguments::Command::Update, 1},
    {"decode", CliArguments::Command::Decode, 1},
    {"export", CliArguments::Command::Export, 1},
    {"import", CliArguments::Command::Import, 2},
    {"diff", CliArguments::Command::Diff, 2},
    {"list", CliArguments::Command::List, 0},
    {"make-sfw", CliArguments::Command::MakeSfw, 2},
    {"check-sfw", CliArguments::Command::CheckSfw, 1},
    {"backups", CliArguments::Command::Backups, 0},
    {"doctor", CliArguments::Command::Doctor, 0},
    {"batch", CliArguments::Command::Batch, 1},
};

// Exact, case-sensitive name match. Because --simulate consults it, a scenario file named exactly
// like a command is taken as the command.
const CommandInfo* findCommand(const QString& name) {
    for (const CommandInfo& entry : Commands)
        if (name == QLatin1String(entry.name))
            return &entry;
    return nullptr;
}

} // namespace

// diff needs the adapter when either file is literally "servo", export only when its first file
// is; batch is not among these.
bool CliArguments::needsAdapter() const {
    return command == Command::Info || command == Command::Read || command == Command::Write ||
           command == Command::Default || command == Command::Update ||
           (command == Command::Diff && files.contains(QStringLiteral("servo"))) ||
           (command == Command::Export && files.value(0) == QLatin1String("servo"));
    // list needs the devices, not a checked-out adapter: it has a path of its own.
}

// Whether "-" stands in the slot that holds the command's output: read -, import P -, make-sfw T
// -, batch --csv -, or export without -o or with -o -.
bool CliArguments::dataOnStandardOutput() const {
    const QLatin1String stdOut("-");
    switch (command) {
    case Command::Read:
        return files.value(0) == stdOut;
    case Command::Import:
    case Command::MakeSfw:
        return files.value(1) == stdOut;
    case Command::Export:
        // Without -o the profile is the output, and a profile read from the servo comes after
        // the adapter's status lines.
        return output.isEmpty() || output == stdOut;
    case Command::Batch:
        return csvPath == stdOut;
    default:
        return false;
    }
}

// Returns the usage line for command, then its own entry and every option entry that names it, in
// cliUsageText's order and ending with a newline. Example: update gives its own line plus --yes,
// --dry-run, --no-backup and --json.
QString cliCommandHelp(const QString& command) {
    // The command's lines of the usage text, and the options whose description starts with a
    // list of commands ("write, default: ...", perhaps over two lines) that names it.
    const QStringList lines = cliUsageText().split(QLatin1Char('\n'));
    QStringList out{tr("Usage: servoctl [OPTIONS] %1").arg(command)};
    // Option descriptions start at this column and their continuation lines are indented by it, as
    // laid out in cliUsageText; command continuations use 25 spaces instead.
    constexpr int OptionColumn = 21;
    const QString continuation(OptionColumn, QLatin1Char(' '));
    // Splits the list before the colon on commas, spaces and a following "and ", so "decode,
    // export and diff" gives decode, export and diff.
    static const QRegularExpression separators(QStringLiteral("[, ]+(?:and )?"));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        // The trailing space requires the whole command name, and the command's continuation lines
        // are taken along with it.
        if (line.startsWith(QStringLiteral("  ") + command + QLatin1Char(' '))) {
            out << line;
            while (i + 1 < lines.size() &&
                   lines[i + 1].startsWith(QStringLiteral("                         ")))
                out << lines[++i];
            continue;
        }
        // Headings, plain text and other commands' lines are neither a command line for command
        // nor an option's first line, so they are skipped.
        if (!line.startsWith(QStringLiteral("  -")))
            continue;
        QStringList block{line};
        while (i + 1 < lines.size() && lines[i + 1].startsWith(continuation))
            block << lines[++i];
        // Joins the block's text after the option column with one space per line, so a command
        // list broken over lines, as in --json, reads as one.
        QString description;
        for (const QString& part : block)
            description += part.mid(OptionColumn) + QLatin1Char(' ');
        const qsizetype colon = description.indexOf(QLatin1Char(':'));
        // Only the text before the first colon is searched; an option whose description has no
        // colon, or starts with one, is never included.
        if (colon > 0 &&
            description.left(colon).split(separators, Qt::SkipEmptyParts).contains(command))
            out << block;
    }
    return out.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// cliCommandHelp reads this text by its columns: commands at two spaces with continuations at 25,
// options at two spaces and a dash with descriptions at column 21, and an option applies to the
// commands listed before its first colon. Keep that layout when editing.
QString cliUsageText() {
    return tr("Usage: servoctl [--simulate [SCENARIO.json]] [--trace FILE] [--wait SECONDS] "
              "COMMAND [ARGS]\n"
              "\n"
              "Programs digital RC servos through the USB programming adapter.\n"
              "\n"
              "Commands (servoctl help COMMAND shows one):\n"
              "  list                   show every adapter plugged in\n"
              "  info                   show the adapter and the servo's identity\n"
              "  read FILE.svo          read the servo's parameter block into FILE\n"
              "  write FILE.svo         write the settings of FILE (or of a JSON profile for\n"
              "                         the servo's kind) into the servo\n"
              "  default                make the servo restore its factory parameters\n"
              "  update FILE.sfw        replace the servo's firmware from FILE\n"
              "  decode FILE.svo        show the settings a parameter file holds (no adapter)\n"
              "                         as a kind-3 servo reads them, or with --kind 4\n"
              "  export FILE.svo        the settings of FILE as a JSON profile (no adapter),\n"
              "                         on standard output or with -o into a file; \"servo\"\n"
              "                         for the servo now, with its kind\n"
              "  import PROFILE OUT.svo build a parameter file from a JSON profile\n"
              "  diff A B               the settings and bytes that differ between two\n"
              "                         parameter files, profiles or \"servo\" (the servo now)\n"
              "  make-sfw TEXT OUT.sfw  encrypt a firmware text into a firmware file\n"
              "  check-sfw FILE.sfw     check a firmware file as an update would\n"
              "  backups                list the servo blocks kept before each write, default\n"
              "                         and update (newest first); write one back to restore\n"
              "  batch PROFILE          put a profile (*.svo or JSON) onto servo after servo,\n"
              "                         on every adapter, with a record of each unit\n"
              "  doctor                 check the adapters, their permissions and the link\n"
              "                         before a bug report (writes nothing)\n"
              "\n"
              "A file named - is standard input or standard output.\n"
              "\n"
              "Options:\n"
              "  --simulate [FILE]  use a simulated adapter; FILE is a scenario (JSON), without\n"
              "                     it a ready adapter holding a servo (batch: once per adapter)\n"
              "  --trace FILE       write every report sent to or read from the adapter to FILE\n"
              "  --wait SECONDS     how long to wait for the adapter (default 3)\n"
              "  --adapter ID       the adapter to use (its path or serial number, see list)\n"
              "  --kind 3|4         the servo kind decode, export and diff read files as\n"
              "                     (default 3)\n"
              "  -o, --output FILE  export: write the profile to FILE\n"
              "  -q, --quiet        no status lines on standard output; errors only\n"
              "  -v, --verbose      every report to and from the adapter on standard error\n"
              "  --yes              update: answer yes when the servo's model can't be checked\n"
              "  --dry-run          update: check the file and the boot loader, erase nothing\n"
              "  --verify           write, default: read the block back and compare\n"
              "  --no-backup        write, default, update: go on without a backup of the\n"
              "                     servo's block\n"
              "  --json             info, read, write, default, update, decode, export,\n"
              "                     import, diff, list, make-sfw, check-sfw, backups, doctor,\n"
              "                     batch: one JSON document on standard output\n"
              "                     (batch: one JSON line per unit, then the summary)\n"
              "  --force            write, batch: send settings the editor could not set\n"
              "  --firmware FILE    batch: update every servo's firmware from FILE first\n"
              "  --count N          batch: stop after N units\n"
              "  --csv FILE         batch: append one line per unit to FILE\n"
              "  --no-verify        batch: don't read every written block back\n"
              "  --write-test       doctor: also write a changed block, read it back and\n"
              "                     restore the servo's own (kept as a backup first)\n"
              "  --help             show this text\n"
              "  --version          show the version\n"
              "\n"
              "Exit status: 0 success, 1 the operation failed, 2 bad command line,\n"
              "128 + the signal when ended by SIGINT, SIGTERM or SIGHUP.\n");
}

// Expects the arguments without the program name, which would otherwise be taken as the command.
// On failure it writes to *error, which must be non-null, and returns nothing. Options may come
// before, between or after the positionals.
std::optional<CliArguments> parseCliArguments(const QStringList& arguments, QString* error) {
    CliArguments cl;
    auto fail = [&](const QString& text) {
        *error = text;
        return std::nullopt;
    };

    QStringList positional;
    bool traceSeen = false;
    bool waitSeen = false;
    bool kindSeen = false;
    bool optionsEnded = false;

    for (int i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        // After "--" everything is positional, and a lone "-" is positional too, so it can name
        // standard input or output as a file.
        if (optionsEnded || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            positional << arg;
            continue;
        }
        if (arg == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (arg == QLatin1String("-q") || arg == QLatin1String("--quiet")) {
            cl.quiet = true;
            continue;
        }
        if (arg == QLatin1String("-v") || arg == QLatin1String("--verbose")) {
            cl.verbose = true;
            continue;
        }
        // -o takes the next argument whatever it looks like, so -o - names standard output; only a
        // missing or empty value fails.
        if (arg == QLatin1String("-o")) {
            if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty())
                return fail(tr("-o needs a file name"));
            cl.output = arguments[++i];
            continue;
        }
        // Returns at once with a fresh object, dropping anything parsed so far and ignoring the
        // rest of the line, bad options after it included.
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            CliArguments help;
            help.command = CliArguments::Command::Help;
            return help;
        }
        if (arg == QLatin1String("--version")) {
            CliArguments version;
            version.command = CliArguments::Command::Version;
            return version;
        }

        // Flags below compare the whole argument, so --json=1 is an unknown option, while value
        // options match on the part before '='.
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? arg : arg.left(eq);
        const bool inlineValue = eq >= 0;
        // The value of an option that needs one: inline after '=', or the next argument unless
        // that is another option.
        auto takeValue = [&](QString* out) {
            // Only a following argument starting with "--" is refused, so a single-dash value is
            // taken: --csv - gives "-", while --csv --json or --csv= leaves the value empty and
            // returns false.
            if (inlineValue) {
                *out = arg.mid(eq + 1);
            } else if (i + 1 < arguments.size() &&
                       !arguments[i + 1].startsWith(QLatin1String("--"))) {
                *out = arguments[++i];
            } else {
                out->clear();
            }
            return !out->isEmpty();
        };

        if (name == QLatin1String("--simulate")) {
            // Given more than once only for batch: one simulated adapter each (checked below).
            cl.simulate = true;
            QString scenario;
            // Example: --simulate read x.svo has no scenario and read is the command; --simulate
            // s.json read x.svo takes s.json; a scenario starting with "-" must be given inline.
            if (inlineValue) {
                scenario = arg.mid(eq + 1);
                if (scenario.isEmpty())
                    return fail(tr("--simulate= needs a scenario file"));
            } else if (i + 1 < arguments.size() && !arguments[i + 1].startsWith(QLatin1Char('-')) &&
                       !findCommand(arguments[i + 1])) {
                // The scenario is optional: a command name right after it is the command.
                scenario = arguments[++i];
            }
            // scenarioPath keeps the first occurrence only; scenarioPaths gets one entry per
            // --simulate, empty where no scenario was given.
            if (cl.scenarioPaths.isEmpty())
                cl.scenarioPath = scenario;
            cl.scenarioPaths << scenario;
        } else if (name == QLatin1String("--trace")) {
            if (seenBefore(traceSeen))
                return fail(tr("--trace given twice"));
            if (!takeValue(&cl.tracePath))
                return fail(tr("--trace needs a file name"));
        } else if (name == QLatin1String("--wait")) {
            if (seenBefore(waitSeen))
                return fail(tr("--wait given twice"));
            QString text;
            if (!takeValue(&text))
                return fail(tr("--wait needs a number of seconds"));
            bool ok = false;
            const double seconds = text.toDouble(&ok);
            // Example: "1.5" gives 1500 ms and "0.0004" rounds to 0 ms; non-finite results,
            // negatives and anything above MaxWaitSeconds are refused.
            if (!ok || !std::isfinite(seconds) || seconds < 0 || seconds > MaxWaitSeconds)
                return fail(tr("--wait needs a number of seconds from 0 to %1, not \"%2\"")
                                .arg(MaxWaitSeconds)
                                .arg(text));
            cl.wait = std::chrono::milliseconds(std::llround(seconds * 1000));
        } else if (name == QLatin1String("--kind")) {
            if (seenBefore(kindSeen))
                return fail(tr("--kind given twice"));
            QString text;
            if (!takeValue(&text))
                return fail(tr("--kind needs 3 or 4"));
            // Only the exact texts 3 and 4 pass, so "03" or "4.0" are refused.
            if (text != QLatin1String("3") && text != QLatin1String("4"))
                return fail(tr("--kind needs 3 or 4, not \"%1\"").arg(text));
            cl.kind = text.toInt();
            cl.kindGiven = true;
        } else if (arg == QLatin1String("--yes")) {
            cl.yes = true;
        } else if (arg == QLatin1String("--dry-run")) {
            cl.dryRun = true;
        } else if (arg == QLatin1String("--verify")) {
            cl.verify = true;
        } else if (arg == QLatin1String("--no-backup")) {
            cl.noBackup = true;
        } else if (arg == QLatin1String("--json")) {
            cl.json = true;
        } else if (arg == QLatin1String("--force")) {
            cl.force = true;
        } else if (arg == QLatin1String("--write-test")) {
            cl.writeTest = true;
        } else if (arg == QLatin1String("--no-verify")) {
            cl.noVerify = true;
        } else if (name == QLatin1String("--firmware")) {
            // Unlike --trace, --wait and --kind, this and the following value options may be
            // repeated; the last value wins.
            if (!takeValue(&cl.firmware))
                return fail(tr("--firmware needs a firmware file (*.sfw)"));
        } else if (name == QLatin1String("--csv")) {
            if (!takeValue(&cl.csvPath))
                return fail(tr("--csv needs a file name"));
        } else if (name == QLatin1String("--count")) {
            QString text;
            bool ok = false;
            // ok stays false when no value was given, so a missing, non-numeric or below-one count
            // fails alike.
            if (takeValue(&text))
                cl.count = text.toInt(&ok);
            if (!ok || cl.count < 1)
                return fail(tr("--count needs a number of units, 1 or more"));
        } else if (name == QLatin1String("--adapter")) {
            if (!takeValue(&cl.adapter))
                return fail(tr("--adapter needs a device path or serial number"));
        } else if (name == QLatin1String("--output")) {
            if (!takeValue(&cl.output))
                return fail(tr("--output needs a file name"));
        } else {
            return fail(tr("unknown option \"%1\"").arg(arg));
        }
    }

    if (positional.isEmpty())
        return fail(tr("no command given"));
    // "help COMMAND": that command's part of the usage.
    if (positional.constFirst() == QLatin1String("help")) {
        // help alone leaves files empty; help with a command keeps it as the only file, and it
        // must be a known command.
        if (positional.size() > 2)
            return fail(tr("help takes at most one command"));
        if (positional.size() == 2 && !findCommand(positional[1]))
            return fail(tr("unknown command \"%1\"").arg(positional[1]));
        cl.command = CliArguments::Command::Help;
        cl.files = positional.mid(1);
        return cl;
    }
    const CommandInfo* entry = findCommand(positional.constFirst());
    if (!entry)
        return fail(tr("unknown command \"%1\"").arg(positional.constFirst()));
    cl.command = entry->command;
    cl.files = positional.mid(1);
    // Example: diff a.svo gives "diff needs two files" and info x gives "info takes no file".
    if (cl.files.size() != entry->files) {
        if (entry->files == 0)
            return fail(tr("%1 takes no file").arg(QLatin1String(entry->name)));
        return fail((entry->files == 1 ? tr("%1 needs one file") : tr("%1 needs two files"))
                        .arg(QLatin1String(entry->name)));
    }
    for (const QString& file : std::as_const(cl.files))
        if (file.isEmpty())
            return fail(
                tr("%1 needs a file name, not an empty argument").arg(QLatin1String(entry->name)));
    if (kindSeen && cl.command != CliArguments::Command::Decode &&
        cl.command != CliArguments::Command::Export && cl.command != CliArguments::Command::Diff)
        return fail(tr("--kind applies to decode, export and diff only"));
    if (!cl.output.isEmpty() && cl.command != CliArguments::Command::Export)
        return fail(tr("--output applies to export only"));
    using C = CliArguments::Command;
    const QLatin1String stdStream("-");
    // Standard output holds either the data or the document, not both.
    if (cl.json && cl.dataOnStandardOutput() && !(cl.command == C::Export && cl.output.isEmpty())) {
        if (cl.command == C::Read)
            return fail(tr("read - writes the block to standard output, which --json needs"));
        return fail(tr("%1 writes to standard output (\"-\"), which --json needs")
                        .arg(positional.constFirst()));
    }
    // Standard input can be read once.
    QStringList inputs;
    // Collects the slots each command reads: the first file (the profile for import, the text for
    // make-sfw), both files for diff, plus --firmware, which is empty when absent.
    switch (cl.command) {
    case C::Write:
    case C::Decode:
    case C::Export:
    case C::Import:
    case C::CheckSfw:
    case C::Update:
    case C::MakeSfw:
    case C::Batch:
        inputs << cl.files.value(0);
        break;
    case C::Diff:
        inputs << cl.files;
        break;
    default:
        break;
    }
    inputs << cl.firmware;
    // Example: diff - - and batch - --firmware - fail, while an empty firmware never matches "-".
    if (inputs.count(stdStream) > 1)
        return fail(tr("standard input (\"-\") can be read only once"));
    // Needed because takeValue accepts "-" as a value.
    if (cl.tracePath == stdStream)
        return fail(tr("--trace - : the trace can't share standard output; -v writes it to "
                       "standard error"));
    if (cl.force && cl.command != C::Write && cl.command != C::Batch)
        return fail(tr("--force applies to write and batch only"));
    if (cl.verify && cl.command != C::Write && cl.command != C::Default)
        return fail(tr("--verify applies to write and default only"));
    if (cl.noBackup && cl.command != C::Write && cl.command != C::Default &&
        cl.command != C::Update)
        return fail(tr("--no-backup applies to write, default and update only"));
    if (cl.writeTest && cl.command != C::Doctor)
        return fail(tr("--write-test applies to doctor only"));
    if (cl.scenarioPaths.size() > 1 && cl.command != C::Batch)
        return fail(tr("--simulate given twice (several simulated adapters: batch only)"));
    // A given --count is at least 1 here, so any --count makes the command batch-only.
    if ((!cl.firmware.isEmpty() || cl.count || !cl.csvPath.isEmpty() || cl.noVerify) &&
        cl.command != C::Batch)
        return fail(tr("--firmware, --count, --csv and --no-verify apply to batch only"));
    // When both are given, the message names --yes.
    if ((cl.yes || cl.dryRun) && cl.command != CliArguments::Command::Update)
        return fail(tr("%1 applies to update only")
                        .arg(cl.yes ? QStringLiteral("--yes") : QStringLiteral("--dry-run")));
    return cl;
}

} // namespace servoprog
