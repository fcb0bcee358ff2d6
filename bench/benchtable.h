#pragma once

// The one table every benchmark prints: figure, median of its rounds, worst round, goal, the
// median's ratio to the goal, and whether it is met; and the rounds as JSON for comparing runs.

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace servoprog::bench {

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

class Table {
public:
    /// Reads --json FILE and --no-header from the program's arguments.
    explicit Table(const QStringList& arguments) {
        const qsizetype at = arguments.indexOf(QStringLiteral("--json"));
        if (at >= 0 && at + 1 < arguments.size())
            m_jsonPath = arguments[at + 1];
        if (!arguments.contains(QStringLiteral("--no-header")))
            printHeader();
    }

    static void printHeader() {
        std::printf("%-62s %10s %10s %8s %7s  %s\n", "figure", "median", "worst", "goal", "ratio",
                    "met");
        std::fflush(stdout);
    }

    /// A figure whose goal is an upper bound: met when the median is at most goal. A goal of 0
    /// makes a row for reference only.
    void add(const QString& figure, const std::vector<double>& rounds, double goal,
             const QString& unit) {
        const double m = median(rounds);
        const double worst = rounds.empty() ? 0.0 : *std::max_element(rounds.begin(), rounds.end());
        const double ratio = goal > 0 ? m / goal : 0.0;
        const bool met = ratio <= 1.0;
        m_allMet = m_allMet && met;
        if (goal > 0)
            std::printf("%-62s %10.3f %10.3f %8.3f %7.2f  %s\n", qPrintable(figure), m, worst, goal,
                        ratio, met ? "yes" : "NO");
        else
            std::printf("%-62s %10.3f %10.3f %8s %7s  %s\n", qPrintable(figure), m, worst, "-", "-",
                        "-");
        std::fflush(stdout);
        QJsonArray values;
        for (double r : rounds)
            values.append(r);
        m_rows.append(QJsonObject{{QStringLiteral("figure"), figure},
                                  {QStringLiteral("unit"), unit},
                                  {QStringLiteral("goal"), goal},
                                  {QStringLiteral("median"), m},
                                  {QStringLiteral("ratio"), ratio},
                                  {QStringLiteral("met"), met},
                                  {QStringLiteral("rounds"), values}});
    }

    /// Writes the JSON; the exit status: 0 when every goal is met, 3 otherwise.
    int finish(const QString& benchmark) const {
        if (!m_jsonPath.isEmpty()) {
            QFile out(m_jsonPath);
            if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                out.write(QJsonDocument(QJsonObject{{QStringLiteral("benchmark"), benchmark},
                                                    {QStringLiteral("figures"), m_rows}})
                              .toJson());
        }
        return m_allMet ? 0 : 3;
    }

private:
    QString m_jsonPath;
    QJsonArray m_rows;
    bool m_allMet = true;
};

} // namespace servoprog::bench
