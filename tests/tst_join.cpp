#include "WindowTest.h"
#include "primitives/FileStream.h"
#include "rules/Joining.h"
#include "ui_Fiche_principale.h"
#include "ui_Fjointure.h"

class TestJoin : public QObject
{
    Q_OBJECT
    std::unique_ptr<WindowFixture> f;
    Ui::TFjointure *ui() { return Fjointure->ui; }

    void add(const QString &fileName)
    {
        answer(fileName);
        ui()->Button1->click();
    }
    void join(const QString &destination)
    {
        answer(destination);
        ui()->Button3->click();
        ui()->Button2->click();
    }

  private slots:
    void init() { f = std::make_unique<WindowFixture>(); }

    // Unique lines and lines left out as listed, against a plain set over the lines: every
    // kind of line end, a CR LF cut by a block's edge (the 1 MiB read), empty lines, NULs, a
    // last line without an end, repeats across sources and companions, lists; with the
    // whole table and with one of four slots, so that the lines are put aside and decided
    // a partition at a time.
    void sieveKeepsFirstCopies_data()
    {
        QTest::addColumn<QList<QByteArray>>("sources"); // "name=bytes"
        QTest::addColumn<QList<QByteArray>>("lists");
        QTest::addColumn<bool>("unique");
        const QByteArray edge = QByteArray(1024 * 1024 - 1, 'x') + "\r\nx\r\n";
        QByteArray many;
        for (int i = 0; i < 3000; ++i)
            many += QByteArray::number(i % 1700) + (i % 3 ? "\n" : "\r\n");
        QTest::newRow("line ends")
            << QList<QByteArray>{"a=x\ny\r\nx\rz\n\nx\r\n\n"} << QList<QByteArray>{} << true;
        QTest::newRow("across sources and companions")
            << QList<QByteArray>{"a.txt=1\n2\n", "a._2=2\n3", "b.txt=\n3\n1\n3"}
            << QList<QByteArray>{} << true;
        QTest::newRow("NULs and no end")
            << QList<QByteArray>{QByteArray("a=\0x\n\0x\n\0x", 11)} << QList<QByteArray>{} << true;
        QTest::newRow("a CR LF at a block's edge")
            << QList<QByteArray>{"a=" + edge + edge} << QList<QByteArray>{} << true;
        QTest::newRow("many") << QList<QByteArray>{"a=" + many, "b=" + many.left(5000)}
                              << QList<QByteArray>{} << true;
        QTest::newRow("listed, not unique") << QList<QByteArray>{"a=" + many}
                                            << QList<QByteArray>{"l1=5\n7\r\n", "l2=1699"} << false;
        QTest::newRow("listed and unique") << QList<QByteArray>{"a=" + many}
                                           << QList<QByteArray>{"l1=5\n7\r\n", "l2=1699"} << true;
        QTest::newRow("the list itself")
            << QList<QByteArray>{"a=" + many} << QList<QByteArray>{"a=" + many} << false;
        QTest::newRow("an empty list")
            << QList<QByteArray>{"a=1\n1\n"} << QList<QByteArray>{"l="} << false;
        // Distinct lines aimed at an unkeyed hash of the kind that multiplies blocks by
        // constants: 8 bytes at a 16-byte boundary equal to a constant wipe what came before.
        const QByteArray block = QByteArray::fromHex("db28b4a0d17e03e7");
        const QByteArray last = QByteArray::fromHex("e3c6889cf06abc8e");
        QByteArray aimed;
        for (char c = 'a'; c < 'i'; ++c)
            aimed += block + QByteArray(7, '-') + c + "the same tail\n" + QByteArray(16, 'p') +
                     last + c + "\n";
        QTest::newRow("lines aimed at a hash")
            << QList<QByteArray>{"a=" + aimed} << QList<QByteArray>{} << true;
        QTest::newRow("lines aimed at a hash, listed")
            << QList<QByteArray>{"a=" + aimed}
            << QList<QByteArray>{"l=" + block + QByteArray(7, '-') + "zthe same tail"} << false;
    }
    void sieveKeepsFirstCopies()
    {
        QFETCH(QList<QByteArray>, sources);
        QFETCH(QList<QByteArray>, lists);
        QFETCH(bool, unique);
        const auto named = [&](const QList<QByteArray> &files) {
            QStringList names;
            for (const QByteArray &file : files) {
                const qsizetype eq = file.indexOf('=');
                const QString name = f->write(QString::fromUtf8(file.left(eq)), file.mid(eq + 1));
                if (!name.contains("._"))
                    names << name;
            }
            return names;
        };
        const QStringList sourceNames = named(sources);
        const QStringList listNames = named(lists);
        // The reference: the joined bytes cut at CR LF, LF and CR, a set of lines.
        QByteArray joined;
        for (const QString &name : sourceNames)
            for (const QString &piece : SeriesOf(name))
                joined += WindowFixture::read(piece);
        const auto linesOf = [](const QByteArray &bytes) {
            QList<std::pair<QByteArray, QByteArray>> lines; // content, end
            qsizetype start = 0;
            for (qsizetype i = 0; i < bytes.size(); ++i) {
                if (bytes[i] != '\r' && bytes[i] != '\n')
                    continue;
                const qsizetype end =
                    bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n' ? 2 : 1;
                lines.append({bytes.mid(start, i - start), bytes.mid(i, end)});
                i += end - 1;
                start = i + 1;
            }
            if (start < bytes.size())
                lines.append({bytes.mid(start), QByteArray()});
            return lines;
        };
        QSet<QByteArray> listed, seen;
        for (const QString &name : listNames)
            for (const auto &line : linesOf(WindowFixture::read(name)))
                listed.insert(line.first);
        QByteArray expected;
        qint64 left = 0;
        for (const auto &[content, end] : linesOf(joined)) {
            if (listed.contains(content) || (unique && seen.contains(content))) {
                ++left;
                continue;
            }
            seen.insert(content);
            expected += content + end;
        }
        for (const qsizetype budget : {LineSieve::DefaultBudget, qsizetype(64)}) {
            JoinJob job;
            QVERIFY(job.JoinFiles(f->path("out.txt"), sourceNames, {}, nullptr, false,
                                  JoinSieve{unique, listNames, budget}));
            QCOMPARE(WindowFixture::read(f->path("out.txt")), expected);
            QCOMPARE(job.Counts.read - job.Counts.written, left);
            QCOMPARE(job.Counts.repeats + job.Counts.listed, left);
        }
    }

    void cleanup() { f.reset(); }

    // A source another program changes between the sieve's two reads (the table too small
    // to decide in one): the join fails naming it and the destination stays as it was.
    void sourceChangedBetweenReads_data()
    {
        QTest::addColumn<QByteArray>("change"); // "+bytes": appended; "-N": cut to N; "=": a byte
        QTest::newRow("appended to") << QByteArray("+x1\nx2\n");
        QTest::newRow("shortened") << QByteArray("-100");
        QTest::newRow("a byte changed, same size") << QByteArray("=");
        QTest::newRow("unchanged") << QByteArray();
    }
    void sourceChangedBetweenReads()
    {
        QFETCH(QByteArray, change);
#ifdef Q_OS_WIN
        // There the join holds each source open against writes until it ends: no other
        // program can change it between the reads.
        if (!change.isEmpty())
            QSKIP("a source cannot be changed during a join on Windows");
#endif
        QByteArray bytes;
        for (int i = 0; i < 500; ++i)
            bytes += QByteArray::number(i % 300) + "\n";
        const QString source = f->write("a.txt", bytes);
        const QString other = f->write("b.txt", "1\n2\n");
        f->write("out.txt", "old");
        int reads = 0;
        BeforeCopyStepHook() = [&] {
            // Two reads of each source in the first pass (its bytes, its end); the second
            // pass's first read of a.txt is the fifth.
            if (++reads != 5 || change.isEmpty())
                return;
            QFile file(source);
            QVERIFY(file.open(QIODevice::ReadWrite));
            if (change.startsWith('+')) {
                file.seek(file.size());
                file.write(change.mid(1));
            } else if (change.startsWith('-')) {
                file.resize(change.mid(1).toInt());
            } else {
                file.seek(file.size() - 3);
                file.write("7");
            }
        };
        JoinJob job;
        QString failure;
        try {
            job.JoinFiles(f->path("out.txt"), {source, other}, {}, nullptr, false,
                          JoinSieve{true, {}, 64});
        } catch (const QuorvaneError &e) {
            failure = e.message();
        }
        BeforeCopyStepHook() = {};
        if (change.isEmpty()) {
            QCOMPARE(failure, QString());
            QCOMPARE(job.Counts.written, qint64(300));
            return;
        }
        QCOMPARE(failure, QString("\"%1\" changed on disk during the join, which reads it "
                                  "twice: the destination was left as it was")
                              .arg(QDir::toNativeSeparators(source)));
        QCOMPARE(WindowFixture::read(f->path("out.txt")), QByteArray("old"));
        QCOMPARE(QDir(f->dir.path()).entryList({".qv-*"}, QDir::Files | QDir::Hidden),
                 QStringList());
    }

#ifdef Q_OS_UNIX
    // The sieve's spill cannot be made (TMPDIR names a missing folder): the join fails naming
    // that folder and the destination stays as it was.
    void spillFolderMissing()
    {
        QByteArray bytes;
        for (int i = 0; i < 500; ++i)
            bytes += QByteArray::number(i % 300) + "\n";
        const QString source = f->write("a.txt", bytes);
        f->write("out.txt", "old");
        const QByteArray oldFolder = qgetenv("TMPDIR");
        qputenv("TMPDIR", QFile::encodeName(f->path("none")));
        QString failure;
        try {
            JoinJob().JoinFiles(f->path("out.txt"), {source}, {}, nullptr, false,
                                JoinSieve{true, {}, 64});
        } catch (const QuorvaneError &e) {
            failure = e.message();
        }
        qputenv("TMPDIR", oldFolder);
        if (oldFolder.isNull())
            qunsetenv("TMPDIR");
        QCOMPARE(failure, Errors::createError(
                              QDir::toNativeSeparators(f->path("none/quorvane-XXXXXX")), ENOENT)
                              .message());
        QCOMPARE(WindowFixture::read(f->path("out.txt")), QByteArray("old"));
    }
#endif

    void companionNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("number");
        QTest::addColumn<QString>("companion");
        QTest::newRow("extension") << "C:\\data\\words.txt" << 2 << "C:\\data\\words._2";
        QTest::newRow("ten") << "C:\\data\\words.txt" << 10 << "C:\\data\\words._10";
        QTest::newRow("no extension") << "C:\\data\\words" << 2 << "C:\\data\\words._2";
#ifdef Q_OS_WIN
        QTest::newRow("dot in folder") << "C:\\old.data\\words" << 2 << "C:\\old.data\\words._2";
#else // a backslash is part of a name
        QTest::newRow("backslash in a name") << "/d/old.data\\words" << 2 << "/d/old._2";
#endif
        QTest::newRow("dot in posix folder") << "/old.data/words" << 3 << "/old.data/words._3";
        QTest::newRow("drive only") << "C:words" << 2 << "C:words._2";
        QTest::newRow("companion") << "/d/words._2" << 3 << "/d/words._3";
    }
    void companionNames()
    {
        QFETCH(QString, name);
        QFETCH(int, number);
        QFETCH(QString, companion);
        QCOMPARE(CompanionName(name, number), companion);
    }

    void joinsPiecesAndCompanions()
    {
        f->write("a.txt", "A1");
        f->write("a._2", "A2");
        f->write("a._3", "A3");
        f->write("a._5", "A5"); // after the gap: not used
        f->write("b", "B1");
        f->write("b._2", ""); // an empty piece adds nothing; the series goes on
        f->write("b._3", "B3");
        f->write("c._2", "C2"); // c itself is missing: nothing of it is used
        for (int k = 2; k <= 10; ++k)
            f->write("d._" + QString::number(k), QByteArray::number(k));
        QDir(f->dir.path()).mkdir("dir.txt");
        for (const char *name : {"a.txt", "b", "c", "a._2", "a.txt", "dir.txt", "d._9"})
            add(f->path(name));
        QCOMPARE(ui()->ListBox1->count().get(), 7);
        join(f->path("out.bin"));
        QCOMPARE(ui()->Edit5->text(), QString("Files Joinded Succesfully !, Check the folder !"));
        QCOMPARE(WindowFixture::read(f->path("out.bin")), QByteArray("A1A2A3"
                                                                     "B1B3"
                                                                     "A2"
                                                                     "A2A3"
                                                                     "A1A2A3"
                                                                     "9"
                                                                     "2345678910"));
        QVERIFY(f->errors.isEmpty());
    }

    void emptyListAndMissingFiles()
    {
        ui()->Edit1->setText(f->path("never.bin"));
        ui()->Button2->click();
        QCOMPARE(ui()->Edit5->text(), QString("Files Joinded Succesfully !, Check the folder !"));
        QVERIFY(!QFile::exists(f->path("never.bin")));

        add(f->path("ghost1"));
        add(f->path("ghost2"));
        join(f->path("empty.bin"));
        QVERIFY(QFile::exists(f->path("empty.bin")));
        QCOMPARE(WindowFixture::read(f->path("empty.bin")), QByteArray());
    }

    void destinationThatIsAPieceIsRefused_data()
    {
        QTest::addColumn<QString>("destination");
        QTest::newRow("listed file") << "src.txt";
        QTest::newRow("companion") << "src._2";
        QTest::newRow("other spelling") << "sub/../src._2";
#ifdef Q_OS_UNIX
        QTest::newRow("link") << "link";
#endif
    }
    void destinationThatIsAPieceIsRefused()
    {
        QFETCH(QString, destination);
        f->write("src.txt", "keep");
        f->write("src._2", "keep2");
        QDir(f->dir.path()).mkdir("sub");
        QFile::link(f->path("src._2"), f->path("link"));
        add(f->path("src.txt"));
        ui()->Edit5->setText("old status");
        ui()->Edit1->setText(f->path(destination));
        ui()->Button2->click();
        QVERIFY(f->takeError().startsWith("The destination \"" + f->path(destination) +
                                          "\" is one of the files to join"));
        QVERIFY(ui()->Edit5->text() != "old status");
        QVERIFY(ui()->Edit5->text() != "Files Joinded Succesfully !, Check the folder !");
        QCOMPARE(WindowFixture::read(f->path("src.txt")), QByteArray("keep"));
        QCOMPARE(WindowFixture::read(f->path("src._2")), QByteArray("keep2"));
    }

    // A failure part-way leaves the destination as it was, old or missing, and nothing else.
    void failurePartWayLeavesDestination()
    {
        f->write("one.txt", "first");
        f->write("two.txt", "second");
        f->write("old.bin", "old");
        add(f->path("one.txt"));
        add(f->path("two.txt"));
        // Another opener holds two.txt for writing: its open fails.
        FileStream writer(f->path("two.txt"), 0x0012);
        for (const char *destination : {"out.bin", "old.bin"}) {
            join(f->path(destination));
            QVERIFY(f->takeError().startsWith("Impossible d'ouvrir le fichier \"" +
                                              QDir::toNativeSeparators(f->path("two.txt")) +
                                              "\"."));
            QCOMPARE(ui()->Edit5->text(), QString("Join failed, see the message."));
        }
        QVERIFY(!QFile::exists(f->path("out.bin")));
        QCOMPARE(WindowFixture::read(f->path("old.bin")), QByteArray("old"));
        QCOMPARE(QDir(f->dir.path()).entryList(QDir::Files | QDir::Hidden),
                 QStringList({"old.bin", "one.txt", "two.txt"}));

        // A destination that cannot be created: nothing written.
        writer.close();
        join(f->path("missing/dir/out.bin"));
        QVERIFY(f->takeError().startsWith("Impossible de créer le fichier"));
        // An empty destination field names the empty name, not the current folder.
        ui()->Edit1->clear();
        ui()->Button2->click();
        QVERIFY(f->takeError().startsWith("Impossible de créer le fichier \"\". "));
    }

    // The source list's find bar: Ctrl+F and F3 make the next matching item current.
    void findInTheList()
    {
        Fjointure->show();
        Fjointure->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Fjointure)); // shortcuts work in the active window
        for (const char *name : {"alpha.txt", "beta.txt", "alphabet.txt"})
            add(f->path(name));
        ListBox *list = ui()->ListBox1;
        list->setFocus();
        QTest::keyClick(list, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(list->findBar()->isVisible());
        QTest::keyClicks(list->findBar()->field(), "ALPHA");
        QTest::keyClick(list->findBar()->field(), Qt::Key_Return);
        QCOMPARE(list->currentIndex(), 0);
        QTest::keyClick(list->findBar()->field(), Qt::Key_F3);
        QCOMPARE(list->currentIndex(), 2);
        QTest::keyClick(list->findBar()->field(), Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(list->currentIndex(), 0);
        QTest::keyClick(list->findBar()->field(), Qt::Key_G, Qt::ControlModifier);
        QTest::keyClicks(list->findBar()->field(), "2");
        QTest::keyClick(list->findBar()->field(), Qt::Key_Return);
        QCOMPARE(list->currentIndex(), 1);
    }

    // Through the window: Unique lines and a list chosen with Choose, the status saying
    // what was left out; the launcher's button resets both.
    void sieveFromTheWindow()
    {
        add(f->write("a.txt", "x\r\ny\nx\nz"));
        f->write("a._2", "\ny\nw\n");
        const QString list1 = f->write("l1.txt", "w\n"), list2 = f->write("l2.txt", "q\n");
        QTest::mouseClick(ui()->UniqueLinesCheckBox, Qt::LeftButton);
        answer(list1 + ';' + list2);
        ui()->ExcludeButton->click();
        QCOMPARE(ui()->ExcludeEdit->text(),
                 QDir::toNativeSeparators(list1) + "; " + QDir::toNativeSeparators(list2));
        join(f->path("out.txt"));
        QVERIFY2(f->errors.isEmpty(), qPrintable(f->errors.join('|')));
        QCOMPARE(WindowFixture::read(f->path("out.txt")), QByteArray("x\r\ny\nz\n"));
        QCOMPARE(ui()->Edit5->text(), QString("Files Joinded Succesfully !, Check the folder ! 6 "
                                              "lines read, 3 written, 2 repeats left out, 1 left "
                                              "out as listed."));
        Fiche_principale->ui->SpeedButton2->click();
        QVERIFY(!ui()->UniqueLinesCheckBox->isChecked() && ui()->ExcludeEdit->text().isEmpty());
    }

    // A join on a slow medium shows its progress; Stop (or closing the window) ends it at
    // the next pump and leaves the old destination as it was.
    void stopDuringJoin_data()
    {
        QTest::addColumn<bool>("closeWindow");
        QTest::addColumn<bool>("unique");
        QTest::addColumn<bool>("bigList"); // the big file a list to leave out, not a source
        QTest::newRow("Stop") << false << false << false;
        QTest::newRow("window closed") << true << false << false;
        QTest::newRow("Stop, unique lines") << false << true << false;
        QTest::newRow("Stop while a list is read") << false << false << true;
    }
    void stopDuringJoin()
    {
        QFETCH(bool, closeWindow);
        QFETCH(bool, unique);
        QFETCH(bool, bigList);
        if (unique)
            QTest::mouseClick(ui()->UniqueLinesCheckBox, Qt::LeftButton);
        add(f->write("small.txt", "abc"));
        const QString bigFile = sparseFile(f->path("big.txt"), qint64(64) << 20);
        if (bigList)
            ui()->ExcludeEdit->setText(bigFile);
        else
            add(bigFile);
        const QString destination = f->path("out.bin");
        f->write("out.bin", "old");
        Fjointure->show();
        bool lockedDuringCopy = false;
        SlowCopy slow(
            ui()->Edit5, [](const QStringList &texts) { return texts.size() >= 4; },
            [&] {
                lockedDuringCopy = ui()->Button2->text() == "Stop" && !ui()->Button1->isEnabled() &&
                                   !ui()->Button3->isEnabled() &&
                                   !ui()->UniqueLinesCheckBox->isEnabled();
                if (closeWindow)
                    Fjointure->close();
                else
                    ui()->Button2->click();
            });
        join(destination);
        QVERIFY(f->errors.isEmpty());
        // The small piece shows too when a slow machine reaches a pump during its copy.
        const QStringList shown = slow.progressTexts();
        const QRegularExpression big("^Copying big\\.txt: .+ of 64\\.00 MiB \\(\\d+ %\\), .+/s$");
        const QRegularExpression small("^Copying small\\.txt: .+ of 64\\.00 MiB \\(0 %\\), .+/s$");
        QVERIFY2(shown.filter(big).size() >= 2, qPrintable(shown.join('|')));
        for (const QString &text : shown)
            QVERIFY2(big.match(text).hasMatch() || small.match(text).hasMatch(), qPrintable(text));
        QVERIFY(lockedDuringCopy);
        QVERIFY2(slow.answeredMs >= 0 && slow.answeredMs < 10000,
                 qPrintable(QString::number(slow.answeredMs)));
        QCOMPARE(ui()->Edit5->text(), QString("Join stopped: the destination was left as it was."));
        QCOMPARE(WindowFixture::read(destination), QByteArray("old"));
        QCOMPARE(QDir(f->dir.path()).entryList({".qv-*"}, QDir::Files | QDir::Hidden),
                 QStringList());
        QCOMPARE(ui()->Button2->text(), QString("&Join Files"));
        QVERIFY(ui()->Button1->isEnabled() && ui()->Button3->isEnabled());
        QVERIFY(!Fjointure->Job.isCopying());
    }
};

QTEST_MAIN(TestJoin)
#include "tst_join.moc"
