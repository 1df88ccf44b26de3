#include "rules/LineSplitter.h"

#include "primitives/Scan.h"

#include <QtAlgorithms>

namespace {
constexpr QByteArrayView CrLf("\r\n", 2), Lf("\n", 1), Cr("\r", 1), NoEnd;
}

void LineSplitter::hand(const char *line, qsizetype content, QByteArrayView ending)
{
    m_take(QByteArrayView(line, content), ending);
}

void LineSplitter::add(QByteArrayView block)
{
    const char *p = block.data();
    const qsizetype n = block.size();
    qsizetype start = 0; // of the line in block (a carried start comes before it)
    qsizetype i = 0;
    if (n == 0)
        return;
    if (m_carry.endsWith('\r')) {
        // A CR last in the block before: with an LF first here it is one line end.
        const bool lf = p[0] == '\n';
        hand(m_carry.constData(), m_carry.size() - 1, lf ? CrLf : Cr);
        m_carry.clear();
        start = i = lf ? 1 : 0;
    }
    while (i < n) {
        // The next CR or LF, 64 bytes at a time where there are 64.
        if (i + 64 <= n) {
            const quint64 marks = Scan::breakMarks(p + i);
            if (marks == 0) {
                i += 64;
                continue;
            }
            i += qCountTrailingZeroBits(marks);
        } else if (p[i] != '\r' && p[i] != '\n') {
            ++i;
            continue;
        }
        if (p[i] == '\r' && i + 1 == n) {
            m_carry.append(p + start, i + 1 - start); // its LF may come next
            return;
        }
        const QByteArrayView ending = p[i] == '\n' ? Lf : p[i + 1] == '\n' ? CrLf : Cr;
        if (m_carry.isEmpty()) {
            hand(p + start, i - start, ending);
        } else {
            m_carry.append(p + start, i - start);
            hand(m_carry.constData(), m_carry.size(), ending);
            m_carry.clear();
        }
        i += ending.size();
        start = i;
    }
    m_carry.append(p + start, n - start);
}

void LineSplitter::finish()
{
    if (m_carry.endsWith('\r'))
        hand(m_carry.constData(), m_carry.size() - 1, Cr);
    else if (!m_carry.isEmpty())
        hand(m_carry.constData(), m_carry.size(), NoEnd);
    m_carry.clear();
}
