#include "WindowTest.h"
#include "Wine.h"
#include "primitives/Process.h"
#include "toolkit/Pump.h"
#include "ui_FExtraction.h"
#include "ui_Fcoupure.h"
#include "ui_Fedittext.h"
#include "ui_Fiche_principale.h"
#include "ui_Fjointure.h"
#include <QCheckBox>

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

class TestLauncher : public QObject
{
    Q_OBJECT
    std::unique_ptr<WindowFixture> f;

  private slots:
    void init() { f = std::make_unique<WindowFixture>(); }
    void cleanup() { f.reset(); }

    void startUpCreatesFiveWindows()
    {
        QVERIFY(Fiche_principale && FExtraction && Fjointure && Fcoupure && Fedittext);
        QCOMPARE(Fiche_principale->windowTitle(), QString("Quorvane"));
        QCOMPARE(FExtraction->windowTitle(), QString("FExtraction"));
        QVERIFY(Fiche_principale->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(FExtraction->windowFlags() & Qt::WindowStaysOnTopHint);
        QVERIFY(!(Fjointure->windowFlags() & Qt::WindowStaysOnTopHint));
        for (QWidget *tool : {(QWidget *)FExtraction, (QWidget *)Fjointure, (QWidget *)Fcoupure,
                              (QWidget *)Fedittext}) {
            QVERIFY(!tool->isVisible());
            QCOMPARE(tool->parentWidget(), Fiche_principale); // owned: stays in front
            QVERIFY(tool->isWindow());
            QVERIFY(!(tool->windowFlags() & Qt::WindowMaximizeButtonHint));
            QCOMPARE(tool->minimumSize(), tool->maximumSize()); // fixed frame
        }
        QCOMPARE(Fiche_principale->size(), QSize(643, 479));
        QCOMPARE(FExtraction->size(), QSize(645, 478));
        QCOMPARE(Fcoupure->size(), QSize(641, 491));
        QVERIFY(!Fiche_principale->ui->Image2->pixmap().isNull());
        QCOMPARE(Fiche_principale->ui->Image2->pixmap().size(), QSize(640, 476));
        QCOMPARE(FExtraction->font().pixelSize(), 11);
    }

    void buttonTwiceGivesOneWindow()
    {
        Fiche_principale->show();
        const int before = QApplication::topLevelWidgets().size();
        Fiche_principale->ui->SpeedButton1->click();
        Fiche_principale->ui->SpeedButton1->click();
        QVERIFY(FExtraction->isVisible());
        QCOMPARE(QApplication::topLevelWidgets().size(), before);
        // Closing hides; showing again keeps contents and position.
        FExtraction->ui->Memo2->addLine(u"kept");
        FExtraction->ui->Memo2->flush();
        const QPoint where = FExtraction->pos();
        FExtraction->close();
        QVERIFY(!FExtraction->isVisible());
        Fiche_principale->ui->SpeedButton1->click();
        QVERIFY(FExtraction->isVisible());
        QCOMPARE(FExtraction->pos(), where);
        QCOMPARE(FExtraction->ui->Memo2->text(), QString("kept\r\n"));
        Fiche_principale->ui->SpeedButton3->click();
        Fiche_principale->ui->SpeedButton4->click();
        QVERIFY(Fcoupure->isVisible() && Fedittext->isVisible());
    }

    // The launcher from the keyboard: Tab and the arrows move a focus over the tools, Enter
    // and Space open the one in focus, Alt and a letter opens one at once; Escape closes a
    // tool window, and the tool windows' buttons have access keys.
    void keyboardReachesEveryTool()
    {
        Fiche_principale->show();
        Fiche_principale->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Fiche_principale));
        auto *ui = Fiche_principale->ui;
        QVERIFY(!ui->SpeedButton1->hasFocus());
        QTest::keyClick(Fiche_principale, Qt::Key_Tab);
        QVERIFY(ui->SpeedButton1->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QVERIFY(ui->SpeedButton2->hasFocus());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(Fjointure->isVisible());
        QTest::keyClick(Fjointure, Qt::Key_Escape);
        QVERIFY(!Fjointure->isVisible());
        QTest::keyClick(ui->SpeedButton2, Qt::Key_Right);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(Fcoupure->isVisible());
        QCOMPARE(ui->SpeedButton3->accessibleName(), QString("Cut Files"));
        Fiche_principale->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Fiche_principale));
        QTest::keyClick(Fiche_principale, Qt::Key_T, Qt::AltModifier);
        QVERIFY(Fedittext->isVisible());
        QTest::keyClick(Fedittext->ui->Edit1, Qt::Key_Escape);
        QVERIFY(!Fedittext->isVisible());
        Fiche_principale->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Fiche_principale));
        QTest::keyClick(Fiche_principale, Qt::Key_E, Qt::AltModifier);
        QVERIFY(FExtraction->isVisible());
        for (QWidget *tool : {(QWidget *)FExtraction, (QWidget *)Fjointure, (QWidget *)Fcoupure,
                              (QWidget *)Fedittext}) {
            QStringList keys; // one access key a button, none twice in a window
            for (QAbstractButton *button : tool->findChildren<QAbstractButton *>()) {
                if (button->text().isEmpty() || !button->isVisibleTo(tool))
                    continue;
                const QKeySequence key = QKeySequence::mnemonic(button->text());
                QVERIFY2(!key.isEmpty(), qPrintable(button->text()));
                QVERIFY2(!keys.contains(key.toString()), qPrintable(button->text()));
                keys << key.toString();
            }
            QVERIFY(!keys.isEmpty());
        }
    }

    // Started from a shortcut in the program's folder or any folder of it, the program works
    // in the user's Documents folder on Windows; a console's folder stays.
    void shortcutStartsInDocuments()
    {
        const QString before = QDir::currentPath();
        QTemporaryDir inside(QCoreApplication::applicationDirPath() + "/folder-XXXXXX");
        for (const QString &folder : {QCoreApplication::applicationDirPath(), inside.path()}) {
            QVERIFY(QDir::setCurrent(folder));
            LeaveProgramFolder();
            const QString now = QDir::currentPath();
            QDir::setCurrent(before);
#if defined(Q_OS_WIN)
            QCOMPARE(now, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
#else
            QCOMPARE(now, QDir(folder).canonicalPath());
#endif
        }
        QTemporaryDir console;
        QVERIFY(QDir::setCurrent(console.path()));
        LeaveProgramFolder();
        QCOMPARE(QDir::currentPath(), QDir(console.path()).canonicalPath());
        QDir::setCurrent(before);
    }

    void joinButtonResetsEveryTime()
    {
        for (int round = 0; round < 2; ++round) {
            Fjointure->ui->Edit1->setText("dest");
            Fjointure->ui->Edit5->setText("status");
            Fjointure->ui->ListBox1->add(u"a");
            Fiche_principale->ui->SpeedButton2->click();
            QVERIFY(Fjointure->isVisible());
            QCOMPARE(Fjointure->ui->Edit1->text(), QString());
            QCOMPARE(Fjointure->ui->Edit5->text(), QString());
            QCOMPARE(Fjointure->ui->ListBox1->count().get(), 0);
        }
    }

    void fullStopRule_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("letter") << "Erreur de lecture du flux"
                                << "Erreur de lecture du flux.";
        QTest::newRow("digit") << "Erreur E/S 21"
                               << "Erreur E/S 21.";
        QTest::newRow("colon") << "a:"
                               << "a:.";
        QTest::newRow("full stop") << "Done."
                                   << "Done.";
        QTest::newRow("bang") << "Stop !"
                              << "Stop !";
        QTest::newRow("paren") << "(x)"
                               << "(x)";
        QTest::newRow("quote") << "\"x\""
                               << "\"x\"";
        QTest::newRow("empty") << ""
                               << "";
    }
    void fullStopRule()
    {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        // Through the click guard, as any handler's failure reaches it.
        ErrorDisplay::runGuarded([&] { throw QuorvaneError(message); });
        QCOMPARE(f->takeError(), shown);
    }

    void guardCatchesEveryException()
    {
        ErrorDisplay::runGuarded([] { throw std::bad_alloc(); });
        QCOMPARE(f->takeError(), QString("Mémoire insuffisante."));
        ErrorDisplay::runGuarded([] { throw std::runtime_error("boom"); });
        QCOMPARE(f->takeError(), QString("boom."));
    }

    void titleFromExecutable_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("title");
        QTest::newRow("exe") << "C:/Tools/Quorvane.exe"
                             << "Quorvane";
        QTest::newRow("upper") << "/opt/bin/QUORVANE"
                               << "Quorvane";
        QTest::newRow("dots") << "/x/quorvane.old.exe"
                              << "quorvane";
    }
    void titleFromExecutable()
    {
        QFETCH(QString, path);
        QFETCH(QString, title);
        QCOMPARE(ErrorDisplay::titleFromExecutable(path), title);
    }

    // Closing the launcher while a loop pumps ends the application only once the loop is
    // back in the message loop.
    void closeDuringPumpEndsAfterLoop()
    {
        Fiche_principale->show();
        bool loopFinished = false;
        QTimer::singleShot(0, [&] {
            ErrorDisplay::runGuarded([&] {
                QTimer::singleShot(0, Fiche_principale, [] { Fiche_principale->close(); });
                for (int i = 0; i < 5; ++i)
                    Pump::pumpMessages();
                loopFinished = true;
            });
        });
        QTimer::singleShot(10000, [] { QCoreApplication::exit(1); }); // safety net
        const int result = QApplication::exec();
        if (runningUnderWine())
            QEXPECT_FAIL("",
                         "under Wine an exit() made in a pump nested in a timer's handler "
                         "does not end the main loop, which runs on to the safety net",
                         Abort);
        QCOMPARE(result, 0);
        QVERIFY(loopFinished);
        QVERIFY(!Fiche_principale->isVisible());
    }

    // The real message box and file dialog, closed by a timer.
    void realDialogsSmoke()
    {
        ErrorDisplay::setSink({});
        QString shownText, shownTitle;
        QTimer::singleShot(50, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                shownText = box->text();
                shownTitle = box->windowTitle();
                box->accept();
            }
        });
        ErrorDisplay::showError("Erreur de lecture du flux");
        QCOMPARE(shownText, QString("Erreur de lecture du flux."));
        QCOMPARE(shownTitle, ErrorDisplay::applicationTitle());

        QTimer::singleShot(50, [] {
            if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget()))
                dialog->reject();
        });
        FileDialog dialog(nullptr, FileDialog::Open);
        QVERIFY(!dialog.execute());
        QCOMPARE(dialog.fileName(), QString());

        // Each button's dialog says what it is for.
        const std::pair<QAbstractButton *, QString> buttons[] = {
            {FExtraction->ui->Button6, "Save Emails"},
            {Fjointure->ui->Button1, "Add File"},
            {Fjointure->ui->Button3, "Select Destination"},
            {Fcoupure->ui->Button4, "Select File"},
            {FExtraction->ui->Button4, "Open"},
            {Fedittext->ui->Button4, "Open"},
            {Fedittext->ui->Button6, "Save"}};
        for (const auto &[button, title] : buttons) {
            QString shown;
            QTimer::singleShot(50, [&] {
                if (auto *d = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
                    shown = d->windowTitle();
                    d->reject();
                }
            });
            button->window()->show();
            button->click();
            QCOMPARE(shown, title);
        }
    }

    // Files dropped on a tool window do what choosing them in its dialog does; anything
    // else dropped, or a drop during a scan, does nothing.
    void dropFilesOnTools()
    {
        auto drop = [](QWidget *target, const QList<QUrl> &urls) {
            QMimeData data;
            data.setUrls(urls);
            QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton,
                                  Qt::NoModifier);
            QApplication::sendEvent(target, &enter);
            QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton,
                               Qt::NoModifier);
            QApplication::sendEvent(target, &dropped);
            QCoreApplication::processEvents(); // what the drop starts runs once it has ended
            return enter.isAccepted();
        };
        auto local = [](const QString &path) { return QUrl::fromLocalFile(path); };
        const QString mails = f->write("mails.txt", "one a@b\ntwo c@d\n");
        const QString words = f->write("words.txt", "alpha\nbeta\n");

        QVERIFY(drop(FExtraction, {local(mails)}));
        QCOMPARE(FExtraction->ui->ListBox1->items(), (QStringList{"a@b", "c@d"}));
        QCOMPARE(FExtraction->OpenDialog1.fileName(), QDir::toNativeSeparators(mails));

        QVERIFY(drop(Fedittext->ui->Edit1, {local(words)})); // on an edit field too
        QCOMPARE(Fedittext->ui->Memo1->text(), QString("alpha\r\nbeta\r\n"));
        QCOMPARE(Fedittext->ui->Edit3->text(), QDir::toNativeSeparators(words));
        QCOMPARE(Fedittext->ui->Edit1->text(), QString());

        QVERIFY(drop(Fjointure, {local(words), local(mails)}));
        QCOMPARE(Fjointure->ui->ListBox1->items(),
                 (QStringList{QDir::toNativeSeparators(words), QDir::toNativeSeparators(mails)}));

        QVERIFY(drop(Fcoupure, {local(words)}));
        QCOMPARE(Fcoupure->OpenDialog1.fileName(), QDir::toNativeSeparators(words));
        QVERIFY(!Fcoupure->ui->Edit1->text().isEmpty());

        // Not local files: refused, nothing changes.
        QVERIFY(!drop(Fjointure, {QUrl("https://example.org/list.txt")}));
        QVERIFY(!drop(Fjointure, {local(words), QUrl("https://example.org/list.txt")}));
        QCOMPARE(Fjointure->ui->ListBox1->count().get(), 2);

        // During a scan a drop is refused; the scan goes on alone.
        QByteArray lines;
        for (int i = 0; i < 3000; ++i)
            lines += "x" + QByteArray::number(i) + "@y\n";
        const QString big = f->write("big.txt", lines);
        bool refused = false;
        QTimer::singleShot(0, FExtraction, [&] { refused = !drop(FExtraction, {local(mails)}); });
        answer(big);
        FExtraction->ui->Button4->click();
        QVERIFY(refused);
        QCOMPARE(FExtraction->ui->ListBox1->count().get(), 2 + 3000);
        QVERIFY(f->errors.isEmpty());
    }

    // Text fits whatever fonts the system has: each label's and check box's box takes its
    // whole text, growing to the right from its place, and the memos and lists draw glyphs
    // that reach above capitals and below the baseline whole.
    void textFitsTheFontInUse()
    {
        for (QWidget *window : {(QWidget *)Fiche_principale, (QWidget *)FExtraction,
                                (QWidget *)Fjointure, (QWidget *)Fcoupure, (QWidget *)Fedittext}) {
            for (const QLabel *label : window->findChildren<QLabel *>()) {
                if (label->text().isEmpty())
                    continue;
                QVERIFY2(
                    QRect(QPoint(), label->size()).contains(QRect(QPoint(), label->sizeHint())),
                    qPrintable(label->text()));
                // A label grown to its text ends before the field it names, where that field
                // stands beside it.
                if (const QWidget *buddy = label->buddy();
                    buddy && buddy->parentWidget() == label->parentWidget() &&
                    buddy->x() > label->x())
                    QVERIFY2(label->x() + label->sizeHint().width() <= buddy->x(),
                             qPrintable(label->text()));
            }
            for (const QCheckBox *box : window->findChildren<QCheckBox *>())
                QVERIFY2(box->width() >= box->sizeHint().width(), qPrintable(box->text()));
        }
        QCOMPARE(Fcoupure->ui->Label3->pos(), QPoint(24, 16));
        // A box laid out with both scroll bars shows both, with nothing over them.
        FExtraction->show();
        QVERIFY(QTest::qWaitForWindowExposed(FExtraction));
        for (QScrollBar *bar : {FExtraction->ui->Memo1->horizontalScrollBar(),
                                FExtraction->ui->Memo1->verticalScrollBar()}) {
            QVERIFY(bar->isVisible());
            QWidget *atCentre = FExtraction->childAt(bar->mapTo(FExtraction, bar->rect().center()));
            QVERIFY2(atCentre == bar || bar->isAncestorOf(atCentre),
                     qPrintable(atCentre ? atCentre->objectName() : QString("nothing")));
        }

        // The ink of a line as drawn in the box, against the same text drawn with room all
        // round it.
        const QString text = QString::fromUtf8("[{\u00c0\u00d6\u00c5jgy_|}]");
        auto inkHeight = [](const QImage &image) {
            const QRgb background = image.pixel(image.width() - 1, image.height() - 1);
            int top = image.height(), bottom = -1;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (qGray(image.pixel(x, y)) < qGray(background) - 40) {
                        top = qMin(top, y);
                        bottom = y;
                    }
            return bottom - top + 1;
        };
        auto freeInkHeight = [&](const QFont &font) {
            QImage image(400, 120, QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setFont(font);
            painter.setPen(Qt::black);
            painter.drawText(QPoint(20, 60), text);
            painter.end();
            return inkHeight(image);
        };
        Memo *memo = Fedittext->ui->Memo1;
        memo->setText(text);
        ListBox *list = Fcoupure->ui->ListBox1;
        list->add(text);
        list->flush();
        for (QAbstractScrollArea *box :
             {(QAbstractScrollArea *)memo, (QAbstractScrollArea *)list}) {
            const QImage shown = box->viewport()->grab().toImage();
            QCOMPARE(inkHeight(shown), freeInkHeight(box->font()));
        }
    }

    // The controls the tools have beyond their pictures' design sit on plain ground of their
    // own (a panel or group box that fills its background, or the picture's white area),
    // clear of the headings and banners the pictures draw and of the lines between their
    // panels (window coordinates, as the pictures draw them).
    void addedControlsClearOfThePictures()
    {
        struct Window
        {
            QWidget *window;
            QList<QWidget *> added;
            QList<QRect> drawn; // headings, banners and panel frames
            QRect white;        // the picture's white area, where the window leaves it plain
        };
        auto frames = [](int left, int width, int height) { // the two panels' frame lines
            QList<QRect> lines{QRect(left, 2, width, 1), QRect(left, height - 3, width, 1)};
            for (const int column : {2, 385, 390, width - 3})
                lines << QRect(left + column, 0, 1, height);
            return lines;
        };
        const auto *x = FExtraction->ui;
        const auto *j = Fjointure->ui;
        const auto *c = Fcoupure->ui;
        const QList<Window> windows = {
            {FExtraction,
             {x->UniqueCheckBox, x->IgnoreCaseCheckBox, x->SortedCheckBox, x->ValidOnlyCheckBox,
              x->LeaveOutLabel, x->LeaveOutEdit, x->LeaveOutButton},
             frames(8, 637, 478) + QList<QRect>{{20, 10, 198, 45}, {414, 37, 218, 48}},
             {}},
            {Fjointure,
             {j->UniqueLinesCheckBox, j->ExcludeLabel, j->ExcludeEdit, j->ExcludeButton},
             frames(0, 635, 475) + QList<QRect>{{12, 10, 150, 45}, {404, 40, 216, 48}},
             {10, 80, 368, 350}},
            {Fcoupure,
             {c->KeepLinesWhole, c->HeaderInEveryPiece, c->WriteChecksums},
             frames(0, 635, 476) + QList<QRect>{{12, 10, 150, 45}, {404, 24, 216, 48}},
             {}},
        };
        for (const Window &w : windows) {
            for (QWidget *control : w.added) {
                const QRect at(control->mapTo(w.window, QPoint(0, 0)), control->size());
                const char *name = qPrintable(control->objectName());
                bool onItsOwn = w.white.contains(at);
                for (QWidget *p = control->parentWidget(); p != w.window; p = p->parentWidget())
                    onItsOwn = onItsOwn || p->autoFillBackground();
                QVERIFY2(onItsOwn, name);
                // It, and the panel of its own it lies on, clear of what the picture draws.
                QList<QRect> grounds{at};
                if (auto *panel = qobject_cast<QFrame *>(control->parentWidget()))
                    grounds << QRect(panel->mapTo(w.window, QPoint(0, 0)), panel->size());
                for (const QRect &ground : grounds)
                    for (const QRect &drawn : w.drawn)
                        QVERIFY2(!ground.intersects(drawn), name);
            }
        }
    }

    // The launcher's picture: panels in the face's grey (RGB 105), nothing between the
    // title and the numbered-list icon.
    void launcherPictureGreys()
    {
        const QImage picture(":/pictures/launcher.png");
        QVERIFY(!picture.isNull());
        for (const QPoint inside : {QPoint(30, 420), QPoint(600, 440), QPoint(200, 30)})
            QCOMPARE(picture.pixelColor(inside), QColor(105, 105, 105));
        for (int y = 190; y < 245; ++y)
            for (int x = 12; x < 380; ++x)
                QCOMPARE(picture.pixelColor(x, y), QColor(105, 105, 105));
    }

    // The text-file dialogs of the tools show the encoding list; the plain one does not.
    void textFileDialogsShowEncodings_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<bool>("listed");
        QTest::newRow("Save Emails") << 0 << true;
        QTest::newRow("Join") << 1 << true;
        QTest::newRow("Edit Text Open") << 2 << true;
        QTest::newRow("Edit Text Save") << 3 << true;
        QTest::newRow("Extract Open") << 4 << false;
    }
    void textFileDialogsShowEncodings()
    {
        QFETCH(int, which);
        QFETCH(bool, listed);
        FileDialog *const dialogs[] = {&FExtraction->SaveTextFileDialog1,
                                       &Fjointure->OpenTextFileDialog1,
                                       &Fedittext->OpenTextFileDialog1,
                                       &Fedittext->SaveTextFileDialog1, &FExtraction->OpenDialog1};
        FileDialog *dialog = dialogs[which];
#if defined(Q_OS_WIN)
        listed = false; // Windows' own dialog, which has no room for the list
#endif
        QStringList items;
        QString label;
        QTimer::singleShot(50, [&] {
            auto *shown = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!shown)
                return;
            if (auto *list = shown->findChild<QComboBox *>("encodings")) {
                for (int i = 0; i < list->count(); ++i)
                    items << list->itemText(i);
                for (QLabel *l : shown->findChildren<QLabel *>())
                    if (l->buddy() == list)
                        label = l->text();
            }
            shown->reject();
        });
        QVERIFY(!dialog->execute());
        if (!listed) {
            QCOMPARE(items, QStringList());
            return;
        }
        QCOMPARE(items,
                 (QStringList{"ANSI", "ASCII", "Unicode", "Big Endian Unicode", "UTF-8", "UTF-7"}));
        QCOMPARE(label, QString("Encodage :"));
    }
};

QTEST_MAIN(TestLauncher)
#include "tst_launcher.moc"
