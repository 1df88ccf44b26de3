#include "primitives/Errors.h"
#include "primitives/LineBytes.h"
#include "primitives/LineReader.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Reads a file through a LineReader, collecting its lines and the error it ends with.
static QStringList readAll(const QString &path, QString *error = nullptr)
{
    QStringList lines;
    try {
        LineReader reader(path);
        while (!reader.EndOfStream())
            lines << reader.ReadLine();
    } catch (const QuorvaneError &e) {
        if (error)
            *error = e.message();
    }
    return lines;
}

static QByteArray utf16(const QString &text, bool little)
{
    QByteArray out(little ? "\xFF\xFE" : "\xFE\xFF");
    for (QChar c : text) {
        const char lo = char(c.unicode() & 0xFF), hi = char(c.unicode() >> 8);
        out += little ? lo : hi;
        out += little ? hi : lo;
    }
    return out;
}

// Each line read whole has the bytes from its start to the next line's (or the file's end):
// they decode again, in the reader's encoding, to the line and its break; one after the
// other they are the whole file after its mark.
static void checkLineBytes(const QString &path, const QByteArray &bytes)
{
    LineReader reader(path);
    QStringList lines;
    QList<qint64> starts;
    while (!reader.EndOfStream()) {
        lines << reader.ReadLineView().toString();
        starts << reader.lineStartOffset();
    }
    TextEncoding marked = TextEncoding::None;
    const qsizetype mark = detectBom(bytes, marked);
    if (mark == bytes.size())
        return; // no line, or the empty line of a mark alone
    QCOMPARE(starts.first(), mark);
    // (An odd byte at the end of UTF-16 is no character.)
    const bool utf16 = marked == TextEncoding::Utf16LE || marked == TextEncoding::Utf16BE;
    starts << bytes.size() - (utf16 ? (bytes.size() - mark) % 2 : 0);
    for (qsizetype k = 0; k < lines.size(); ++k) {
        QString decoded;
        const QByteArrayView range(bytes.constData() + starts[k], starts[k + 1] - starts[k]);
        QVERIFY2(LineBytes::decode(range, reader.encoding(), decoded),
                 qPrintable(QString::number(k)));
        QVERIFY2(decoded.startsWith(lines[k]), qPrintable(QString::number(k)));
        const QString rest = decoded.mid(lines[k].size());
        QVERIFY2(rest == "\r\n" || rest == "\n" || rest == "\r" ||
                     (rest.isEmpty() && k + 1 == lines.size()),
                 qPrintable(QString::number(k)));
    }
}

class TestLineReader : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString write(const QByteArray &bytes)
    {
        static int n = 0;
        const QString path = m_dir.filePath(QString::number(++n));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }

  private slots:
    void lines_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("lines");
        const QByteArray block(4095, 'a');
        QTest::newRow("empty") << QByteArray() << QStringList();
        QTest::newRow("crlf") << QByteArray("a\r\nb") << QStringList{"a", "b"};
        QTest::newRow("final crlf") << QByteArray("a\r\nb\r\n") << QStringList{"a", "b"};
        QTest::newRow("lone cr") << QByteArray("a\rb\nc") << QStringList{"a", "b", "c"};
        QTest::newRow("lf cr b") << QByteArray("\n\rb") << QStringList{"", "", "b"};
        QTest::newRow("two lf") << QByteArray("\n\n") << QStringList{"", ""};
        QTest::newRow("nul kept") << QByteArray("a\0b\n", 4)
                                  << QStringList{QString("a") + QChar(0) + "b"};
        QTest::newRow("utf8 bom only") << QByteArray("\xEF\xBB\xBF") << QStringList{""};
        QTest::newRow("utf16 bom only") << QByteArray("\xFF\xFE") << QStringList{""};
        QTest::newRow("utf8 bom") << QByteArray("\xEF\xBB\xBFh\xC3\xA9\r\nx")
                                  << QStringList{"hé", "x"};
        QTest::newRow("second bom kept")
            << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBFz") << QStringList{QString(QChar(0xFEFF)) + "z"};
        QTest::newRow("no bom utf8") << QByteArray("caf\xC3\xA9") << QStringList{"café"};
        QTest::newRow("utf16le") << utf16("hé\r\nx\ry", true) << QStringList{"hé", "x", "y"};
        QTest::newRow("utf16be") << utf16("hé\r\nx\ry", false) << QStringList{"hé", "x", "y"};
        QTest::newRow("utf16 odd tail") << utf16("ab", true) + "c" << QStringList{"ab"};
        QTest::newRow("utf16 lone surrogate") << utf16(QString(QChar(0xD800)) + "x", true)
                                              << QStringList{QString(QChar(0xD800)) + "x"};
        QTest::newRow("crlf split at 4096")
            << block + "\r\nb" << QStringList{QString(4095, 'a'), "b"};
        QTest::newRow("char split at 4096") << QByteArray(4095, 'a') + "\xE2\x82\xAC\n"
                                            << QStringList{QString(4095, 'a') + "€"};
        QTest::newRow("pair split at 4096")
            << QByteArray(4094, 'a') + "\xF0\x9F\x98\x80" << QStringList{QString(4094, 'a') + "😀"};
        QTest::newRow("utf16 crlf split")
            << utf16(QString(2046, 'a') + "\r\nb", true) << QStringList{QString(2046, 'a'), "b"};
        // Short lines over many blocks, a line going on past each block's end: the reader
        // drops what it returned from its queue now and then, its break marks with it.
        QByteArray many;
        QStringList manyLines;
        for (int i = 0; i < 30000; ++i) {
            manyLines << QString("line %1").arg(i).repeated(i % 3);
            // A lone CR only before a line that is not empty, so that no CR LF is made.
            const bool loneCr = i % 7 == 0 && (i + 1) % 3 != 0;
            many += manyLines.last().toLatin1() + (i % 5 == 0 ? "\r\n" : loneCr ? "\r" : "\n");
        }
        QTest::newRow("short lines over many blocks") << many << manyLines;
    }
    void lines()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, lines);
        QString error;
        QCOMPARE(readAll(write(bytes), &error), lines);
        QCOMPARE(error, QString());
        checkLineBytes(write(bytes), bytes);
        if (QTest::currentTestFailed())
            return;
        // Read in parts of at most maxChars, the same lines; no part cuts a surrogate pair.
        const QString path = write(bytes);
        for (const qsizetype maxChars : {1, 2, 3, 4093}) {
            LineReader reader(path);
            QStringList joined;
            while (!reader.EndOfStream()) {
                QString line;
                bool ended = false;
                while (!ended) {
                    const QStringView part = reader.ReadLinePart(maxChars, ended);
                    QVERIFY(part.size() <= qMax<qsizetype>(maxChars, 1));
                    if (!ended && maxChars > 1)
                        QVERIFY(!part.back().isHighSurrogate());
                    line += part;
                }
                joined << line;
            }
            QCOMPARE(joined, lines);
        }
    }

    // A file whose UTF-8 mark says it is UTF-8 and which is not fails with the encoding
    // error once its block is reached; the lines that end in earlier blocks are returned
    // first. (Without a mark such lines are read in the code page: mixedLines.)
    void encodingErrors_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("linesBefore");
        const QByteArray bom("\xEF\xBB\xBF");
        QTest::newRow("stray continuation") << bom + "a\n\x80\n" << 0;
        QTest::newRow("truncated") << bom + "a\n\xE2\x82" << 0;
        QTest::newRow("truncated mid") << bom + "a\n\xE2\x82z\n" << 0;
        QTest::newRow("overlong") << bom + "\xC0\xAF\n" << 0;
        QTest::newRow("surrogate") << bom + "\xED\xA0\x80\n" << 0;
        QTest::newRow("above 10FFFF") << bom + "\xF4\x90\x80\x80" << 0;
        QTest::newRow("utf16 single byte") << QByteArray("\xFF\xFEx") << 0;
        QByteArray late = bom;
        for (int i = 0; i < 2000; ++i)
            late += "line\n"; // 10000 bytes of ASCII lines
        late[4999] = '\xE9';
        // Lines ending within the first 4095 bytes after the mark: 818 lines of 5 bytes.
        QTest::newRow("E9 at byte 5000") << late << 818;
    }
    void encodingErrors()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, linesBefore);
        QString error;
        QCOMPARE(readAll(write(bytes), &error).size(), linesBefore);
        QCOMPARE(error, Errors::encodingError().message());
    }

    // Without a mark, each line that is well-formed UTF-8 is UTF-8 and every other line is
    // the code page's, that line alone, wherever the blocks of 4096 bytes end; each line's
    // offset is where its bytes start. The reference splits the bytes at CR and LF itself.
    void mixedLines_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("codePageLines");
        QTest::newRow("latin-1 first") << QByteArray("caf\xE9 a@b\nx\n") << 1;
        QTest::newRow("lone lead byte last") << QByteArray("ok\n\xC3") << 1;
        QTest::newRow("every kind of break") << QByteArray("\xE9\r\n\xC3\xA9\r\xFF\n\n\xE9") << 3;
        QByteArray late;
        for (int i = 0; i < 2000; ++i)
            late += "line\n";
        late[4999] = '\xE9';
        QTest::newRow("E9 at byte 5000") << late << 1;
        // A line that began as UTF-8 in one block and is found not to be in the next: its
        // first characters are read again in the code page.
        QTest::newRow("bad byte after a block")
            << QByteArray("x\n") + QByteArray(3000, 'a') + "\xC3\xA9" + QByteArray(2000, 'b') +
                   "\xE9\nz\xC3\xA9\n"
            << 1;
        // A code-page line whose rest, in the next block, would be UTF-8 on its own.
        QTest::newRow("code page goes on")
            << QByteArray("\xE9") + QByteArray(5000, 'c') + "\xC3\xA9\n\xC3\xA9\n"
            << 1;
        QTest::newRow("utf-8 split at 4096") << QByteArray(4095, 'a') + "\xE2\x82\xAC\n\xE9\n" << 1;
        QByteArray mixed; // ASCII, UTF-8 and Latin-1 lines over many blocks
        int latin = 0;
        for (int i = 0; i < 20000; ++i) {
            mixed += "w" + QByteArray::number(i);
            if (i % 7 == 3)
                mixed += "\xC3\xA9";
            if (i % 11 == 5) {
                mixed += "\xE9";
                ++latin;
            }
            mixed += i % 13 == 0 ? "\r\n" : "\n";
        }
        QTest::newRow("mixed over many blocks") << mixed << latin;
    }
    void mixedLines()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, codePageLines);
        struct Line
        {
            QString text;
            qint64 start;
        };
        QList<Line> expected;
        for (qsizetype from = 0; from < bytes.size();) {
            qsizetype to = from;
            while (to < bytes.size() && bytes[to] != '\n' && bytes[to] != '\r')
                ++to;
            const QByteArray line = bytes.mid(from, to - from);
            QStringDecoder strict(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            QString text = strict.decode(line);
            if (strict.hasError())
                text = decodeSystemCodePage(line);
            expected.append({text, from});
            from =
                to + (to + 1 < bytes.size() && bytes[to] == '\r' && bytes[to + 1] == '\n' ? 2 : 1);
        }
        const QString path = write(bytes);
        LineReader reader(path);
        QCOMPARE(reader.encoding(), TextEncoding::Utf8WithoutBom);
        for (const Line &line : expected) {
            QVERIFY(!reader.EndOfStream());
            QCOMPARE(reader.ReadLineView(), line.text);
            QCOMPARE(reader.lineStartOffset(), line.start);
        }
        QVERIFY(reader.EndOfStream());
        QCOMPARE(reader.codePageLines(), codePageLines);
        checkLineBytes(path, bytes);
        if (QTest::currentTestFailed())
            return;
        // In parts, the same lines; a line longer than a part is decided a part at a time
        // (what was handed out is not taken back), so only the shorter ones are compared.
        LineReader parts(path);
        for (const Line &line : expected) {
            QString text;
            for (bool ended = false; !ended;)
                text += parts.ReadLinePart(1000, ended);
            if (line.text.size() <= 1000)
                QCOMPARE(text, line.text);
        }
        QVERIFY(parts.EndOfStream());
        // Told to read the code page, every line is the code page's.
        LineReader codePage(path, TextEncoding::SystemCodePage);
        QStringList all;
        while (!codePage.EndOfStream())
            all << codePage.ReadLine();
        QString whole = decodeSystemCodePage(bytes);
        whole.replace("\r\n", "\n").replace('\r', '\n');
        if (whole.endsWith('\n'))
            whole.chop(1);
        QCOMPARE(all, whole.split('\n'));
    }

    void missingFileIsOpenError()
    {
        QString error;
        readAll(m_dir.filePath("missing.txt"), &error);
        QVERIFY(error.startsWith("Impossible d'ouvrir le fichier \"" +
                                 QDir::toNativeSeparators(m_dir.filePath("missing.txt")) + "\". "));
        QVERIFY(!error.endsWith('.'));
    }

    void holdsShareLockWhileOpen()
    {
        const QString path = write("x\n");
        LineReader reader(path);
        QVERIFY_THROWS_EXCEPTION(QuorvaneError, FileStream(path, FileMode::CreateExclusive));
        LineReader second(path); // readers share
        reader.close();
        second.close();
        FileStream created(path, FileMode::CreateExclusive);
    }

    // A file that another program shortens during the read ends in the read error, not in
    // a shorter success.
    void shortenedSourceIsReadError()
    {
#ifdef Q_OS_WIN
        QSKIP("the reader's share mode keeps other programs from writing the file");
#endif
        QByteArray bytes;
        for (int i = 0; bytes.size() < (1 << 20); ++i)
            bytes += "line " + QByteArray::number(i) + "\n";
        const QString path = write(bytes);
        LineReader reader(path);
        QCOMPARE(reader.ReadLine(), QString("line 0"));
        QVERIFY(QFile::resize(path, 300000)); // locks do not stop a program that takes none
        qint64 lines = 1;
        QString error;
        try {
            while (!reader.EndOfStream()) {
                reader.ReadLineView();
                ++lines;
            }
        } catch (const QuorvaneError &e) {
            error = e.message();
        }
        QCOMPARE(error, QString("Erreur de lecture du flux"));
        QVERIFY(lines < 300000 / 7);
    }
};

QTEST_GUILESS_MAIN(TestLineReader)
#include "tst_linereader.moc"
