#include "printable.h"

namespace servoprog {

QString printableText(QString text) {
    for (QChar& c : text)
        if (!c.isPrint())
            c = QLatin1Char('?');
    return text;
}

} // namespace servoprog
