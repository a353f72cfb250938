// The window as a user meets it, under a virtual X server with stand-in engines: its
// controls and their texts, whole and apart, the states of its buttons through a run,
// Abrir, Refresco and Explorar, the engine started, stopped and reported, and closing.
#include "Unit1.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOption>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <cerrno>
#include <memory>
#include <random>

#include "report_page.h"
#include "test_support.h"

// CloseChoice is a column type in ClosingTheWindowDuringARunAsks_data, and the test tables carry
// their values as Qt metatypes. The macro specialises a Qt template, so it stands outside every
// namespace and above the first table that uses the type.
Q_DECLARE_METATYPE(CloseChoice)

namespace {

// The nice value of a process.
int NiceOf(pid_t pid) {
    // On Linux the nice value is field 19 of a process's stat line, which is index 16 in a list
    // that begins at field 3, the state. Past the end of the list value() gives an empty element,
    // and toInt turns that into 0.
    return StatFields(pid).value(16).toInt();
}

// Every named control's enabled and visible flags and text, to see that nothing changed.
QStringList Snapshot(const QWidget* form) {
    // The result keeps the order of findChildren, so two snapshots compare equal only if the same
    // named widgets exist in the same order with the same state. Tests take one while the window
    // is idle and compare it with another after a run or a lock.
    QStringList states;
    for (const QWidget* child : form->findChildren<QWidget*>()) {
        // A widget without a name could not be told from another in the list, and Control cannot
        // find it either, so it stays out of the comparison.
        if (child->objectName().isEmpty()) {
            continue;
        }
        // This stays empty for anything but an edit or a list. Captions and label texts are
        // therefore not compared, which lets the status line carry a new message while the
        // snapshot still counts as unchanged.
        QString text;
        if (auto* edit = qobject_cast<const QLineEdit*>(child)) {
            text = edit->text();
        } else if (auto* list = qobject_cast<const QComboBox*>(child)) {
            text = QString::number(list->currentIndex());
        }
        // isVisibleTo asks whether the control would show if the window did, so a hidden window
        // gives the same result. A field hidden at the start reads "Edit15 0 0 7.0". The user's
        // text is put in last, so a "%1" inside it is not taken for a place to fill.
        states.append(QStringLiteral("%1 %2 %3 %4")
                          .arg(child->objectName())
                          .arg(child->isEnabled())
                          .arg(child->isVisibleTo(form))
                          .arg(text));
    }
    return states + QStringList{form->windowTitle()};
}

}  // namespace

class Unit1Test : public QObject {
    Q_OBJECT

  private:
    // Its destructor deletes the directory with all a run wrote there, so the engine has to be
    // gone and the current directory moved elsewhere before it is reset.
    std::unique_ptr<QTemporaryDir> dir_;
    QString start_dir_;  // the current directory the window starts in, with "/"
    std::unique_ptr<TForm1> form_;
    // The window owns this object; the pointer is only a way to look inside it. It dangles once
    // form_ is reset, so tests that destroy or replace the window do not use it afterwards.
    FakeDesktop* desktop_ = nullptr;
    // Where the test program stood before the row, so that cleanup can step out of the temporary
    // directory.
    QString saved_current_;

    // findChild looks only below the window, so the tables use "Form1" as the name of the window
    // itself. An unknown name gives null.
    QWidget* Control(const QString& name) {
        return name == QLatin1String("Form1") ? form_.get() : form_->findChild<QWidget*>(name);
    }

    // Puts a stand-in engine in `directory` and names a picture, so that no field is empty.
    void WriteEngine(const QString& directory, const char* script) {
        // The file name is appended as it is, so `directory` must end in "/". A QVERIFY that fails
        // here returns from this helper alone: the test is marked as failed but its next lines
        // still run.
        QVERIFY(WriteExecutable(directory + "tarnix", script));
        form_->Edit1->setText(QStringLiteral("a.jpg"));
    }

    // Copies the sample picture into `folder` under the start directory; returns its path.
    QString CopySample(const QString& folder, const QString& name) {
        QDir(start_dir_).mkpath(folder);
        const QString path = start_dir_ + folder + "/" + name;
        // The source path is a macro from the build. The copy does not replace a file that is
        // already there. Tests expect this picture to be 128 by 128, so another sample would
        // change the sizes and tooltip figures they compare.
        QFile::copy(QStringLiteral(BRILOX_SAMPLE_IMAGE), path);
        return path;
    }

    // Selects in each list the item that DependentFields_data gives as its trigger, so that all
    // the dependent fields are shown and enabled. Snapshots taken after this show whether the end
    // of a run brings those fields back too; with the lists at 0 they would be disabled either
    // way.
    void SelectAllTriggers() {
        form_->ComboBox3->setCurrentIndex(2);
        form_->ComboBox5->setCurrentIndex(1);
        form_->ComboBox6->setCurrentIndex(1);
        form_->ComboBox2->setCurrentIndex(2);
    }

  private slots:
    // The order matters: the window reads the current directory in its constructor, so the
    // temporary directory must be current before the window is made. As that directory is empty,
    // the window finds no earlier run in it.
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        saved_current_ = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir_->path()));
        // Read back from the system rather than taken from dir_, since the two may be spelled
        // differently, for example through a symbolic link, and tests compare this text with the
        // window's own directories letter by letter.
        start_dir_ = QDir::currentPath() + "/";
        form_ = std::make_unique<TForm1>();
        auto desktop = std::make_unique<FakeDesktop>();
        // The pointer is taken before the move, after which `desktop` is null.
        desktop_ = desktop.get();
        form_->SetDesktopServices(std::move(desktop));
        // No engine beside the test program: only the one a test puts in EngineDir.
        form_->SetEngineFallbackDir(QString());
        form_->show();
        // The clicks, the focus and the geometry tests need a window that is really on the screen,
        // and show() returns before it is.
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    }

    // Runs after a failed row too, and after tests that destroyed the window, hence the check for
    // null. Destroying the window leaves its engine running, as
    // ClosingTheWindowLeavesTheEngineRunning shows, so the engine is stopped explicitly while
    // there is still a window to do it.
    void cleanup() {
        if (form_ && form_->GetEngineProcess().HoldsProcess()) {
            form_->StopEngine();
        }
        form_.reset();
        // The temporary directory must not be the current one when the next line deletes it.
        QDir::setCurrent(saved_current_);
        dir_.reset();
    }

    // One row for each control: its name, the name of its direct parent, the text it shows, and
    // whether it is enabled and visible. For a list the text is that of its selected item, for a
    // group box its title.
    void InitialControls_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("container");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("visible");
        // Most controls start enabled and visible, so a row spells out these two flags only where
        // one of them is false.
        auto row = [](const char* name, const char* container, QString text, bool enabled = true,
                      bool visible = true) {
            QTest::newRow(name) << QString(name) << QString(container) << text << enabled
                                << visible;
        };
        row("Label19", "Form1",
            "Brilox de Im\u00e1genes en Escala de Grises Mediante un Algoritmo Gen\u00e9tico "
            "con Restricci\u00f3n Laplaciana v2.0");
        row("GroupBox5", "Form1", "Imagen");
        row("Button2", "Form1", "Ejecutar");
        row("ComboBox4", "Form1", "Prioridad baja");
        row("Button8", "Form1", "Detener", false);
        row("Button3", "Form1", "Nuevo");
        row("Button7", "Form1", "Ayuda");
        row("Panel1", "Form1", "");
        row("GroupBox6", "Form1", "Distorsion imagen original");
        row("GroupBox2", "Form1", "Modo operaci\u00f3n sobre comosomas");
        row("GroupBox1", "Form1", "Condiciones de Parada");
        row("GroupBox3", "Form1", "Opciones de Cruce");
        row("GroupBox4", "Form1", "Opciones de Mutaci\u00f3n");
        row("Button4", "Form1", "Refresco");
        row("Button5", "Form1", "Explorar");
        row("Button1", "GroupBox5", "Abrir");
        row("Edit1", "GroupBox5", "");
        row("Image1", "GroupBox5", "");
        row("Label2", "Panel1", "Tama\u00f1o de");
        row("Label1", "Panel1", "poblaci\u00f3n");
        row("Edit2", "Panel1", "60");
        row("ComboBox3", "GroupBox6", "No deformar");
        // The label of a dependent field is hidden but stays enabled, while its edit is both
        // hidden and disabled. The disabled edit is what the tests of locking and unlocking look
        // at.
        row("Label15", "GroupBox6", "a=", true, false);
        row("Edit15", "GroupBox6", "7.0", false, false);
        row("ComboBox5", "GroupBox6", "Sin ruido");
        row("Label16", "GroupBox6", "\u03c3=", true, false);
        row("Edit16", "GroupBox6", "0.1", false, false);
        row("Label17", "GroupBox6", "\u03bc=", true, false);
        row("Edit17", "GroupBox6", "0.0", false, false);
        row("ComboBox1", "GroupBox2", "Cromosomas monocromo (blanco y negro)");
        row("ComboBox2", "GroupBox2", "Comparar sin funci\u00f3n de distorsi\u00f3n");
        row("Label18", "GroupBox2", "a=", true, false);
        row("Edit11", "GroupBox2", "7.0", false, false);
        row("ComboBox6", "GroupBox2", "f. eval: error cuadr\u00e1tico medio");
        row("Label20", "GroupBox2", "\u03bb=", true, false);
        row("Edit19", "GroupBox2", "3.0", false, false);
        row("Label3", "GroupBox1", "Max. Iteraciones");
        row("Edit3", "GroupBox1", "4000");
        row("Label4", "GroupBox1", "Error tolerado");
        row("Edit4", "GroupBox1", "0.1");
        row("Label5", "GroupBox3", "Probabilidades");
        row("Label13", "GroupBox3", "Const.");
        row("Label6", "GroupBox3", "Cruce F/C uniforme");
        row("Edit8", "GroupBox3", "0.05");
        row("Label7", "GroupBox3", "Cruce F/C aleatorio");
        row("Edit5", "GroupBox3", "0.05");
        row("Label8", "GroupBox3", "Cruce aritm\u00e9tico uniforme");
        row("Edit6", "GroupBox3", "0.02");
        row("Edit13", "GroupBox3", "0.5");
        row("Label9", "GroupBox3", "Cruce aritm\u00e9tico no uniforme");
        row("Edit7", "GroupBox3", "0.02");
        row("Label10", "GroupBox4", "Probabilidades");
        row("Label14", "GroupBox4", "Const.");
        row("Label11", "GroupBox4", "Mutaci\u00f3n uniforme");
        row("Edit9", "GroupBox4", "0.007");
        row("Label12", "GroupBox4", "Mutaci\u00f3n no uniforme");
        row("Edit10", "GroupBox4", "0.007");
        row("Edit14", "GroupBox4", "0.1");
    }

    void InitialControls() {
        QFETCH(QString, name);
        QFETCH(QString, container);
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        QFETCH(bool, visible);
        QWidget* control = Control(name);
        QVERIFY(control);
        // Compares the direct parent, so a control that stands at the right spot on the screen but
        // belongs to another container fails.
        QCOMPARE(control->parentWidget(), Control(container));
        // Stays null for a kind not tried below, such as Panel1, a plain frame. QString counts
        // null as equal to empty, so the "" in that row matches.
        QString shown;
        if (auto* label = qobject_cast<QLabel*>(control)) {
            shown = label->text();
        } else if (auto* button = qobject_cast<QPushButton*>(control)) {
            shown = button->text();
        } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            shown = edit->text();
        } else if (auto* list = qobject_cast<QComboBox*>(control)) {
            shown = list->currentText();
            // The dependent fields start hidden because no list starts at its trigger: the
            // triggers are items 1 and 2, never 0.
            QCOMPARE(list->currentIndex(), 0);
            QVERIFY(!list->isEditable());
        } else if (auto* box = qobject_cast<QGroupBox*>(control)) {
            shown = box->title();
        }
        QCOMPARE(shown, text);
        QCOMPARE(control->isEnabled(), enabled);
        QCOMPARE(control->isVisibleTo(form_.get()), visible);
    }

    // Every text a control shows, in the control's own font, against the room the style
    // leaves it inside the control's rectangle. A list is measured with every item, as
    // any may be the selected one; an edit with its initial text.
    void TextsShowWhole_data() {
        QTest::addColumn<QString>("name");
        const TForm1 form;  // the rows are made before the fixture's window exists
        for (const QWidget* control : form.findChildren<QWidget*>()) {
            const bool has_text =
                qobject_cast<const QLabel*>(control) || qobject_cast<const QPushButton*>(control) ||
                qobject_cast<const QComboBox*>(control) ||
                qobject_cast<const QGroupBox*>(control) || qobject_cast<const QLineEdit*>(control);
            // The rows come from the window itself, so a new named control of one of these kinds
            // is measured without being added here.
            if (has_text && !control->objectName().isEmpty()) {
                QTest::newRow(qPrintable(control->objectName())) << control->objectName();
            }
        }
    }

    // Each branch collects the texts a control may show and the rectangle its style leaves for
    // them; the loop at the end compares the two. The style options are filled in by hand because
    // the style can answer for the real control only if they describe it.
    void TextsShowWhole() {
        QFETCH(QString, name);
        QWidget* control = Control(name);
        const QStyle* style = control->style();
        QStringList texts;
        QRect room;
        if (auto* label = qobject_cast<QLabel*>(control)) {
            texts = {label->text()};
            room = label->contentsRect();
        } else if (auto* button = qobject_cast<QPushButton*>(control)) {
            texts = {button->text()};
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            // A style may reserve a margin around a button that can become the default one.
            // Without this flag the room would come out wider than the button really has.
            if (button->autoDefault()) {
                option.features |= QStyleOptionButton::AutoDefaultButton;
            }
            room = style->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        } else if (auto* list = qobject_cast<QComboBox*>(control)) {
            for (int i = 0; i < list->count(); ++i) {
                texts.append(list->itemText(i));
            }
            QStyleOptionComboBox option;
            option.initFrom(list);
            option.editable = false;
            // The closed list draws its selected item one pixel inside its text field.
            room = style
                       ->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField,
                                        list)
                       .adjusted(1, 0, -1, 0);
        } else if (auto* box = qobject_cast<QGroupBox*>(control)) {
            texts = {box->title()};
            QStyleOptionGroupBox option;
            option.initFrom(box);
            option.text = box->title();
            option.textAlignment = box->alignment();
            // Qt's common style works out the title's rectangle from the title itself, so the
            // width check below can hardly fail for a group box. The test that the rectangle lies
            // inside the box is the one that catches a title too long for it.
            option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
            room =
                style->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
            QVERIFY(box->rect().contains(room));
        } else if (auto* edit = qobject_cast<QLineEdit*>(control)) {
            texts = {edit->text()};
            QStyleOptionFrame option;
            option.initFrom(edit);
            // initFrom does not set the line width, and the style takes the frame off the
            // rectangle by that number, so at 0 the room would include the frame.
            option.lineWidth = style->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit);
            // The edit keeps two pixels on each side between its frame and its text.
            room = style->subElementRect(QStyle::SE_LineEditContents, &option, edit)
                       .marginsRemoved(edit->textMargins())
                       .adjusted(2, 0, -2, 0);
        }
        // The control's own font matters because the window title and the group titles are bold,
        // and bold text is wider than the same words in the window's plain font.
        const QFontMetrics metrics(control->font());
        for (const QString& text : texts) {
            const int width = metrics.horizontalAdvance(text);
            QVERIFY2(width <= room.width(), qPrintable(QStringLiteral("\"%1\" needs %2 px, has %3")
                                                           .arg(text)
                                                           .arg(width)
                                                           .arg(room.width())));
            QVERIFY(metrics.height() <= control->height());
        }
    }

    // No two controls of one container cover each other, and each lies inside it. On the
    // window the stacked group boxes share one designed row of pixels, the bottom of one
    // and the top of the next, where neither draws anything.
    void NoControlsOverlap_data() {
        QTest::addColumn<QString>("container");
        for (const char* name : {"Form1", "GroupBox5", "Panel1", "GroupBox6", "GroupBox2",
                                 "GroupBox1", "GroupBox3", "GroupBox4"}) {
            QTest::newRow(name) << name;
        }
    }

    void NoControlsOverlap() {
        QFETCH(QString, container);
        const QWidget* parent = Control(container);
        QList<const QWidget*> controls;
        // Hidden children are found as well, so the dependent fields must keep clear of their
        // neighbours even while the user cannot see them.
        for (const QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!child->objectName().isEmpty()) {
                controls.append(child);
            }
        }
        // The smallest containers, such as Panel1 with two labels and an edit, hold exactly three
        // named controls. A container with fewer would let the loops below pass with little or
        // nothing compared.
        QVERIFY(controls.size() >= 3);
        // Leaves off the bottom row of pixels of a group box. With a box on rows 100 to 199 and
        // the next starting at 199, the first counts as ending at 198 and the pair passes; a next
        // box starting at 198 fails.
        const auto place = [](const QWidget* control) {
            return qobject_cast<const QGroupBox*>(control)
                       ? control->geometry().adjusted(0, 0, 0, -1)
                       : control->geometry();
        };
        for (qsizetype a = 0; a < controls.size(); ++a) {
            // The whole rectangle is used here, not the shortened one, so a group box may share
            // its last row with a neighbour but not stick out of its parent.
            QVERIFY2(parent->rect().contains(controls[a]->geometry()),
                     qPrintable(controls[a]->objectName()));
            for (qsizetype b = a + 1; b < controls.size(); ++b) {
                QVERIFY2(!place(controls[a]).intersects(place(controls[b])),
                         qPrintable(controls[a]->objectName() + " / " + controls[b]->objectName()));
            }
        }
    }

    void TheWindow() {
        QCOMPARE(form_->windowTitle(), QStringLiteral("Brilox de Imagenes"));
        // The designed size, wider only when the title does not fit before "Refresco".
        QCOMPARE(form_->height(), 636);
        // 665 is the designed left edge of "Refresco". How wide the bold title comes out depends
        // on the fonts of the machine, so either branch may apply.
        if (form_->Label19->geometry().right() < 665) {
            QCOMPARE(form_->width(), 789);
        } else {
            QVERIFY(form_->width() > 789);
        }
        // pos() is the corner of the window with its frame, so the figures hold where no window
        // manager moves a new window.
        QCOMPARE(form_->pos(), QPoint(176, 84));
        QVERIFY(form_->GetWorkDir() == form_->GetEngineDir());
        QCOMPARE(form_->GetEngineDir(), start_dir_);
        QVERIFY(!form_->GetEngineProcess().HoldsProcess());
        QVERIFY(form_->CppWebBrowser1->url().isEmpty());  // nothing shown before a navigation
    }

    // The order of the items counts as much as their words: for each list but ComboBox4 the
    // selected index goes to the engine as the argument, so swapping two items would change what a
    // choice means.
    void ListItems_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("items");
        QTest::newRow("ComboBox1") << "ComboBox1"
                                   << QStringList{"Cromosomas monocromo (blanco y negro)",
                                                  "Cromosomas con 256 niveles de gris",
                                                  "Cromosomas grises en todo el ciclo"};
        QTest::newRow("ComboBox2")
            << "ComboBox2"
            << QStringList{"Comparar sin funci\u00f3n de distorsi\u00f3n",
                           "Comparar aplicando media de vecinos", "Comparar aplicando desenfoque"};
        QTest::newRow("ComboBox3")
            << "ComboBox3"
            << QStringList{"No deformar", "Aplicar media de vecinos", "Aplicar desenfoque"};
        QTest::newRow("ComboBox4")
            << "ComboBox4" << QStringList{"Prioridad baja", "Prioridad normal"};
        QTest::newRow("ComboBox5") << "ComboBox5" << QStringList{"Sin ruido", "Ruido gaussiano"};
        QTest::newRow("ComboBox6") << "ComboBox6"
                                   << QStringList{"f. eval: error cuadr\u00e1tico medio",
                                                  "f. eval: error c.m. + restric. Laplaciana"};
    }

    void ListItems() {
        QFETCH(QString, name);
        QFETCH(QStringList, items);
        auto* list = qobject_cast<QComboBox*>(Control(name));
        QVERIFY(list);
        QStringList shown;
        for (int i = 0; i < list->count(); ++i) {
            shown.append(list->itemText(i));
        }
        QCOMPARE(shown, items);
    }

    void Fonts_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        for (const char* name : {"Label19", "Button2", "GroupBox1", "GroupBox2", "GroupBox3",
                                 "GroupBox4", "GroupBox5", "GroupBox6"}) {
            QTest::newRow(name) << name << true << false;
        }
        for (const char* name : {"Label5", "Label10", "Label13", "Label14"}) {
            QTest::newRow(name) << name << false << true;
        }
        for (const char* name : {"Label6", "Edit3", "Button1", "ComboBox1", "Label16", "Button3"}) {
            QTest::newRow(name) << name << false << false;
        }
    }

    void Fonts() {
        QFETCH(QString, name);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        const QFont font = Control(name)->font();
        QCOMPARE(font.bold(), bold);
        QCOMPARE(font.italic(), italic);
        // pointSize() is -1 for a font whose size was set in pixels, so this also requires the
        // size to be given in points.
        QCOMPARE(font.pointSize(), 8);
    }

    void TabOrder() {
        // The browser takes focus through an inner view that the web engine adds once the
        // window is shown; that view must sit in the browser's own place.
        TCppWebBrowser* browser = form_->CppWebBrowser1;
        QVERIFY(QTest::qWaitFor([browser] { return browser->focusProxy() != nullptr; }, 10000));
        QCoreApplication::sendPostedEvents();  // the window's answer to the new view
        const QStringList expected = {
            "Button2",  "Button3",   "CppWebBrowser1", "Button4", "Button5",   "Edit3",
            "Edit4",    "ComboBox1", "ComboBox2",      "Edit19",  "ComboBox6", "Edit11",
            "Edit8",    "Edit5",     "Edit6",          "Edit7",   "Edit13",    "Edit10",
            "Edit9",    "Edit14",    "Edit2",          "Button7", "Edit1",     "Button1",
            "Button8",  "ComboBox3", "ComboBox5",      "Edit15",  "Edit16",    "Edit17",
            "ComboBox4"};
        QStringList chain;
        // The focus chain is a ring, so the walk starts at Button2 and ends on coming back to it.
        // It passes hidden and disabled widgets too, which is why edits such as Edit15 appear in
        // the expected order although they are hidden at the start.
        QWidget* widget = form_->Button2;
        do {
            // The web engine's inner widgets count as the browser. As the expected list names it
            // once, just one widget of the browser may accept Tab.
            const QString name = browser->isAncestorOf(widget) ? QStringLiteral("CppWebBrowser1")
                                                               : widget->objectName();
            const bool tabs = (widget->focusPolicy() & Qt::TabFocus) != 0;
            // Names that are not expected are skipped, so this test fixes the order of the listed
            // controls among themselves and says nothing about others, such as Button9.
            if (tabs && expected.contains(name)) {
                chain.append(name);
            }
            widget = widget->nextInFocusChain();
        } while (widget != form_->Button2);
        QCOMPARE(chain, expected);
    }

    // Each row names a list, the index of the one item that shows its dependent fields, and those
    // fields with their labels. SelectAllTriggers uses the same indices and must change with them.
    void DependentFields_data() {
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("trigger");
        QTest::addColumn<QStringList>("edits");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("distortion")
            << "ComboBox3" << 2 << QStringList{"Edit15"} << QStringList{"Label15"};
        QTest::newRow("noise") << "ComboBox5" << 1 << QStringList{"Edit16", "Edit17"}
                               << QStringList{"Label16", "Label17"};
        QTest::newRow("evaluation")
            << "ComboBox6" << 1 << QStringList{"Edit19"} << QStringList{"Label20"};
        QTest::newRow("comparison")
            << "ComboBox2" << 2 << QStringList{"Edit11"} << QStringList{"Label18"};
    }

    void DependentFields() {
        QFETCH(QString, list);
        QFETCH(int, trigger);
        QFETCH(QStringList, edits);
        QFETCH(QStringList, labels);
        auto* combo = qobject_cast<QComboBox*>(Control(list));
        const QStringList texts_before = form_->ArgumentTexts();
        // Goes through the items on both sides of the trigger, so it also proves that the fields
        // are hidden again on leaving it. ComboBox5, for example, has its trigger last, and the
        // reset below takes it back to 0.
        for (int index = 0; index < combo->count(); ++index) {
            combo->setCurrentIndex(index);
            const bool shown = index == trigger;
            for (const QString& edit : edits) {
                QCOMPARE(Control(edit)->isEnabled(), shown);
                QCOMPARE(Control(edit)->isVisibleTo(form_.get()), shown);
            }
            for (const QString& label : labels) {
                QCOMPARE(Control(label)->isVisibleTo(form_.get()), shown);
            }
        }
        // The selected index is itself one of the argument texts, so the list must be back at 0
        // before the comparison. Any difference left would then come from the edits.
        combo->setCurrentIndex(0);
        QCOMPARE(form_->ArgumentTexts(), texts_before);  // the edits keep their texts
    }

    void LockAndUnlock_data() {
        QTest::addColumn<bool>("triggers_selected");
        QTest::newRow("lists at their first items") << false;
        QTest::newRow("lists at their triggers") << true;
    }

    void LockAndUnlock() {
        QFETCH(bool, triggers_selected);
        if (triggers_selected) {
            SelectAllTriggers();
        }
        const QStringList idle = Snapshot(form_.get());

        form_->LockParameterControls();
        // Besides the parameters this covers "Abrir", "Ejecutar" and the priority list, none of
        // which may change while an engine runs.
        const QStringList locked = {
            "Edit1",     "Button1",   "Button2",   "Edit2",    "Edit3",  "Edit4",     "Edit5",
            "Edit6",     "Edit7",     "Edit8",     "Edit9",    "Edit10", "Edit13",    "Edit14",
            "Edit15",    "Edit16",    "Edit17",    "Edit19",   "Edit11", "ComboBox1", "ComboBox2",
            "ComboBox3", "ComboBox4", "ComboBox5", "ComboBox6"};
        for (const QString& name : locked) {
            QVERIFY2(!Control(name)->isEnabled(), qPrintable(name));
        }
        // These stay usable during a run. Button8 is the special one: it is disabled in the idle
        // window, so locking has to enable it.
        for (const char* name :
             {"Button8", "Button3", "Button4", "Button5", "Button7", "CppWebBrowser1"}) {
            QVERIFY2(Control(name)->isEnabled(), name);
        }
        // Locking changes no visibility: a shown field stays shown, greyed.
        QCOMPARE(form_->Edit15->isVisibleTo(form_.get()), triggers_selected);

        form_->UnlockParameterControls();
        QCOMPARE(Snapshot(form_.get()), idle);
        form_->UnlockParameterControls();  // unlocking when idle changes nothing
        QCOMPARE(Snapshot(form_.get()), idle);
    }

    void HiddenEditsStillSupplyTheirTexts() {
        form_->Edit1->setText(QStringLiteral("/img/a.jpg"));
        // The command line goes by position, so a field that is hidden must still supply its text
        // or the later ones would shift. The five zeros are the lists; the last five texts, from
        // "7.0" to "3.0", belong to edits that are hidden at this moment.
        QCOMPARE(form_->ArgumentTexts(),
                 QStringList({"/img/a.jpg", "60",   "4000", "0.1",  "0",    "0",   "0",     "0",
                              "0",          "0.05", "0.05", "0.02", "0.02", "0.5", "0.007", "0.007",
                              "0.1",        "7.0",  "0.1",  "0.0",  "7.0",  "3.0"}));
        form_->ComboBox2->setCurrentIndex(1);
        form_->ComboBox4->setCurrentIndex(1);  // the priority is not an argument
        QCOMPARE(form_->ArgumentTexts().at(7), QStringLiteral("1"));
        QCOMPARE(form_->ArgumentTexts().size(), 22);
    }

    void StartedInTheRootDirectory() {
        QVERIFY(QDir::setCurrent(QStringLiteral("/")));
        TForm1 form;
        // The directory is the current path with "/" added, and the root already is "/", hence two
        // slashes. Linux reads several leading slashes as one, so paths built on it still lead to
        // the right place.
        QCOMPARE(form.GetEngineDir(), QStringLiteral("//"));
        QCOMPARE(form.GetWorkDir(), QStringLiteral("//"));
    }

    void ResizingMovesOnlyTheRightEdgeControls() {
        const QRect browser = form_->CppWebBrowser1->geometry();
        const QRect refresh = form_->Button4->geometry();
        const QRect explore = form_->Button5->geometry();
        const QRect left_column = form_->GroupBox4->geometry();
        const QSize outer = form_->frameGeometry().size();
        // The browser starts where it was placed beside the column, moved right by as much
        // as the column had to widen for its texts, and ends where the rule has it end.
        const int column_end = form_->GroupBox4->geometry().right() + 1;
        // 257 is the designed end of the column and 264 the designed start of the browser. If the
        // column had to grow by 10 pixels it ends at 267 and the browser starts at 274.
        QCOMPARE(browser.left(), 264 + column_end - 257);
        // right() is the last pixel inside, hence the 1. The column's widening does not appear
        // here: a browser that starts further right becomes narrower and keeps its right edge. At
        // an outer width of 789 the edge is 264 + 789 - 276 - 1 = 776.
        QCOMPARE(browser.right(), 264 + outer.width() - 276 - 1);
        QCOMPARE(browser.top(), 24);
        // Counted from the size with the window's frame. At an outer height of 636 the browser is
        // 574 high and ends before row 598, which leaves the strip below it for the status line.
        QCOMPARE(browser.height(), outer.height() - 62);

        form_->resize(form_->width() + 100, form_->height() + 40);
        QCOMPARE(form_->CppWebBrowser1->geometry(), browser.adjusted(0, 0, 100, 40));
        QCOMPARE(form_->Button4->geometry(), refresh.translated(100, 0));
        QCOMPARE(form_->Button5->geometry(), explore.translated(100, 0));
        QCOMPARE(form_->GroupBox4->geometry(), left_column);

        form_->resize(200, 50);  // smaller than the window may be: it keeps its least size
        QCOMPARE(form_->size(), form_->minimumSize());
        QCOMPARE(form_->CppWebBrowser1->geometry(), browser);
    }

    // Ayuda shows the help and changes nothing else: every group of fields, stopping and
    // continuing, and where the results go.
    void AyudaShowsTheHelpAndChangesNothing() {
        const QStringList before = Snapshot(form_.get());
        // A real click goes through the button's connection to its handler. The tests that call a
        // handler such as Button2Click directly leave that connection untried.
        QTest::mouseClick(form_->Button7, Qt::LeftButton);
        QCOMPARE(Snapshot(form_.get()), before);
        QVERIFY(desktop_->messages.isEmpty());
        QVERIFY(!QFile::exists(start_dir_ + "vista.htm"));
        QCOMPARE(desktop_->helps.size(), 1);
        const QString help = desktop_->helps.constFirst();
        // The titles are read from the window, so renaming a group or adding one makes this fail
        // until the help text names it too.
        for (const QGroupBox* group : form_->findChildren<QGroupBox*>()) {
            QVERIFY2(help.contains(group->title()), qPrintable(group->title()));
        }
        for (const QString& words :
             {QStringLiteral("Tama\u00f1o de poblaci\u00f3n"), QStringLiteral("Ejecutar"),
              QStringLiteral("Detener"), QStringLiteral("Nuevo"), QStringLiteral("continuarla"),
              QStringLiteral("tarnix --continuar"), QStringLiteral("vista.htm"),
              QStringLiteral("best.jpg"), QStringLiteral("tarnix.estado"),
              QStringLiteral("gato-resultados")}) {
            QVERIFY2(help.contains(words), qPrintable(words));
        }
    }

    void AbrirTakesThePicturesDirectory_data() {
        QTest::addColumn<QString>("format");
        for (const char* format : {"jpg", "png", "pgm", "tif"}) {
            QTest::newRow(format) << format;
        }
    }

    void AbrirTakesThePicturesDirectory() {
        QFETCH(QString, format);
        // The folder's name holds a blank, an accented letter and a "#", which in a URL would
        // begin a fragment, so the directory must survive both as a path and as the page's
        // address.
        QString picture = CopySample("Mis im\u00e1genes #1", "gato.jpg");
        if (format != QLatin1String("jpg")) {
            // Drops the three letters of the ending and adds the new one: "gato.jpg" becomes
            // "gato." and then "gato.png". QImage picks its writer by that ending and returns
            // false when it has none, in which case the row is skipped rather than failed.
            const QString converted = picture.chopped(3) + format;
            if (!QImage(picture).save(converted)) {
                QSKIP("no writer for this format here");
            }
            picture = converted;
        }
        desktop_->chosen_file = picture;
        QTest::mouseClick(form_->Button1, Qt::LeftButton);

        const QString folder = start_dir_ + "Mis im\u00e1genes #1/";
        QVERIFY(desktop_->messages.isEmpty());
        QCOMPARE(form_->windowTitle(), "Visualizar Gr\u00e1ficos - (" + picture + ")");
        QCOMPARE(form_->Edit1->text(), picture);
        // The working directory follows the picture, while the engine is still looked for where
        // the program started. Results therefore go beside the picture.
        QCOMPARE(form_->GetWorkDir(), folder);
        QCOMPARE(form_->GetEngineDir(), start_dir_);
        QCOMPARE(form_->Image1->pixmap().size(), QSize(128, 128));
        // The empty page is shown, not written into the folder.
        QVERIFY(!QFile::exists(folder + "vista.htm"));
        // A page loads in the background, so the title is polled while events are handled; a plain
        // comparison would come too early.
        QTRY_COMPARE(form_->CppWebBrowser1->title(),
                     QStringLiteral("Brilox de imagenes grises mediante algoritmo gen\u00e9tico"));
    }

    void AbrirCancelledOrUnloadable_data() {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("cancelled") << "" << QStringList{};
        QTest::newRow("not a picture")
            << "otra/notas.jpg" << QStringList{"No es posible cargar el archivo"};
        QTest::newRow("missing file")
            << "otra/nada.jpg" << QStringList{"No es posible cargar el archivo"};
        QTest::newRow("a folder") << "otra" << QStringList{"No es posible cargar el archivo"};
    }

    void AbrirCancelledOrUnloadable() {
        QFETCH(QString, choice);
        QFETCH(QStringList, messages);
        QDir(start_dir_).mkpath("otra");
        QFile text(start_dir_ + "otra/notas.jpg");
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("esto no es una imagen\n");
        text.close();
        // A finished run's page in the working directory stays as it is, and so does what
        // the window shows.
        QFile old_page(start_dir_ + "vista.htm");
        QVERIFY(old_page.open(QIODevice::WriteOnly));
        old_page.write("<html>Proceso finalizado</html>");
        old_page.close();

        // A null string stands for the user cancelling the dialog. That row expects no message at
        // all, while the three paths that cannot be loaded expect one warning each.
        desktop_->chosen_file = choice.isEmpty() ? QString() : start_dir_ + choice;
        form_->Button1Click();
        QCOMPARE(desktop_->messages, messages);
        QCOMPARE(form_->windowTitle(), QStringLiteral("Brilox de Imagenes"));
        QCOMPARE(form_->Edit1->text(), QString());
        QCOMPARE(form_->GetWorkDir(), start_dir_);
        QVERIFY(form_->Image1->pixmap().isNull());
        QCOMPARE(ReadFile(start_dir_ + "vista.htm"), QByteArray("<html>Proceso finalizado</html>"));
        QVERIFY(form_->CppWebBrowser1->url().isEmpty());
        QCOMPARE(desktop_->kinds, QList<MessageKind>(messages.size(), MessageKind::kWarning));
    }

    void RefrescoAndExplorarUseTheWorkingDirectory() {
        desktop_->chosen_file = CopySample("fotos", "a.jpg");
        form_->Button1Click();
        form_->Button5Click();
        // The page does not exist in the folder yet, as the test writes it only below: "Explorar"
        // hands over its address without waiting for the file.
        QCOMPARE(desktop_->opened, QList<QUrl>{PageUrl(start_dir_ + "fotos/")});

        QFile page(start_dir_ + "fotos/vista.htm");
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write("<html><head><title>nueva</title></head></html>");
        page.close();
        form_->Button4Click();
        QTRY_COMPARE(form_->CppWebBrowser1->title(), QStringLiteral("nueva"));
    }

    // 19 is the lowest priority Linux gives. With "Prioridad normal" the engine keeps the value it
    // inherits, so the expected number is read from the test process, which may itself have been
    // started with another one.
    void EjecutarStartsTheEngineWithTheWindowsParameters_data() {
        QTest::addColumn<int>("priority");
        QTest::addColumn<int>("nice");
        errno = 0;
        QTest::newRow("Prioridad baja") << 0 << 19;
        QTest::newRow("Prioridad normal") << 1 << getpriority(PRIO_PROCESS, 0);
    }

    void EjecutarStartsTheEngineWithTheWindowsParameters() {
        QFETCH(int, priority);
        QFETCH(int, nice);
        // This comes before "Abrir" because it names a picture of its own. The engine lies in the
        // start directory while the run takes place in "Mis fotos/", so the test also shows that
        // the two are kept apart.
        WriteEngine(start_dir_, kWaitingEngine);
        form_->ComboBox4->setCurrentIndex(priority);
        desktop_->chosen_file = CopySample("Mis fotos", "a.jpg");
        form_->Button1Click();
        form_->Edit3->setText(QStringLiteral("25"));
        QTest::mouseClick(form_->Button2, Qt::LeftButton);

        QVERIFY(desktop_->messages.isEmpty());
        QVERIFY(form_->GetEngineProcess().HoldsProcess());
        QVERIFY(!form_->Button2->isEnabled());
        QVERIFY(form_->Button8->isEnabled());
        QVERIFY(!form_->Button1->isEnabled());
        const QString folder = start_dir_ + "Mis fotos/";
        QVERIFY(!QFile::exists(folder + "vista.htm"));
        QVERIFY(QTest::qWaitFor([&] { return !ReadFile(folder + "where.txt").isEmpty(); }, 10000));
        // The engine runs in the working directory and gets the path with its blank whole.
        QCOMPARE(QString::fromLocal8Bit(ReadFile(folder + "where.txt")).trimmed() + "/",
                 QDir(folder).canonicalPath() + "/");
        const QStringList arguments = QString::fromLocal8Bit(ReadFile(folder + "arguments.txt"))
                                          .split('\n', Qt::SkipEmptyParts);
        // The engine's options come before the picture and are all off here, so the list is just
        // the 22 parameters with the picture first. Index 2 is the iteration limit that was set to
        // 25 above.
        QCOMPARE(arguments.size(), 22);
        QCOMPARE(arguments.at(0), folder + "a.jpg");
        QCOMPARE(arguments.at(2), QStringLiteral("25"));
        // The empty page until the engine writes its own.
        QTRY_COMPARE(form_->CppWebBrowser1->title(),
                     QStringLiteral("Brilox de imagenes grises mediante algoritmo gen\u00e9tico"));
        QCOMPARE(NiceOf(form_->GetEngineProcess().pid()), nice);
    }

    void StoppingARun_data() {
        QTest::addColumn<bool>("nuevo");
        QTest::newRow("Detener") << false;
        QTest::newRow("Nuevo") << true;
    }

    void StoppingARun() {
        QFETCH(bool, nuevo);
        WriteEngine(start_dir_, kWaitingEngine);
        // With the dependent fields enabled before the run, the snapshot proves that stopping
        // gives them back enabled rather than in their starting state.
        SelectAllTriggers();
        const QStringList idle = Snapshot(form_.get());
        form_->Button2Click();
        const pid_t pid = form_->GetEngineProcess().pid();
        QVERIFY(ProcessExists(pid));
        QVERIFY(
            QTest::qWaitFor([&] { return !ReadFile(start_dir_ + "where.txt").isEmpty(); }, 10000));
        QFile engine_page(start_dir_ + "vista.htm");
        QVERIFY(engine_page.open(QIODevice::WriteOnly));
        engine_page.write("<html><head><title>motor</title></head></html>");
        engine_page.close();

        QTest::mouseClick(nuevo ? form_->Button3 : form_->Button8, Qt::LeftButton);
        QVERIFY(!ProcessExists(pid));  // killed and reaped
        QCOMPARE(Snapshot(form_.get()), idle);
        // The engine's page is kept; Nuevo shows the empty page in its place.
        QCOMPARE(ReadFile(start_dir_ + "vista.htm"),
                 QByteArray("<html><head><title>motor</title></head></html>"));
        if (nuevo) {
            QTRY_COMPARE(
                form_->CppWebBrowser1->title(),
                QStringLiteral("Brilox de imagenes grises mediante algoritmo gen\u00e9tico"));
        } else {
            // After "Detener" the browser shows what the engine last wrote, so the user still sees
            // the result of the run that was stopped.
            QTRY_COMPARE(form_->CppWebBrowser1->title(), QStringLiteral("motor"));
        }
        // Stopping again, with the engine gone, is harmless.
        form_->Button8Click();
        form_->Button3Click();
        QCOMPARE(Snapshot(form_.get()), idle);
    }

    void AnEngineThatEndsByItselfIsReapedAndTheWindowStaysRunning() {
        WriteEngine(start_dir_, "#!/bin/sh\nexit 0\n");
        form_->Button2Click();
        const pid_t pid = form_->GetEngineProcess().pid();
        QTRY_VERIFY(!ProcessExists(pid));  // no zombie left
        // An engine that ends with status 0 leaves the controls locked, with "Detener" as the way
        // back to the idle window. A run that fails unlocks them by itself, as the next test
        // shows.
        QVERIFY(!form_->Button2->isEnabled());
        QVERIFY(form_->Button8->isEnabled());
        form_->Button8Click();
        QVERIFY(form_->Button2->isEnabled());
        QVERIFY(!form_->Button8->isEnabled());
    }

    // The message takes its detail from the log when there is one and falls back to the exit
    // status when there is not. In the last row the shell kills itself with a signal, so there is
    // no exit status, and the line "Iteracion 3" is what the user is told.
    void AFailedRunIsReportedAndTheWindowIsReady_data() {
        QTest::addColumn<QByteArray>("engine");
        QTest::addColumn<QString>("message");
        const QString failed = QStringLiteral("El motor termin\u00f3 con error");
        QTest::newRow("refuses its picture")
            << QByteArray(kRefusingEngine) << failed + ": " + QString::fromUtf8(kRefusal);
        QTest::newRow("no log") << QByteArray("#!/bin/sh\nexit 1\n") << failed + " (estado 1)";
        QTest::newRow("ended by a signal")
            << QByteArray("#!/bin/sh\necho 'Iteracion 3' > logfile.txt\nkill -ABRT $$\n")
            << failed + ": Iteracion 3";
    }

    void AFailedRunIsReportedAndTheWindowIsReady() {
        QFETCH(QByteArray, engine);
        QFETCH(QString, message);
        WriteEngine(start_dir_, engine.constData());
        SelectAllTriggers();
        const QStringList idle = Snapshot(form_.get());
        QTest::mouseClick(form_->Button2, Qt::LeftButton);
        QVERIFY(form_->GetEngineProcess().HoldsProcess());
        // Taken at once, since the wait below lets the window notice the engine's end and give the
        // process up.
        const pid_t pid = form_->GetEngineProcess().pid();

        QTRY_COMPARE_WITH_TIMEOUT(desktop_->messages, QStringList{message}, 30000);
        QVERIFY(!ProcessExists(pid));  // reaped
        // The comparison covers the dependent fields selected above, so a failed run must restore
        // the same idle state as a stopped one.
        QCOMPARE(Snapshot(form_.get()), idle);
        // The next run starts from the ready window as any other. The stand-in keeps no
        // record of the log it wrote, as the engine does, so its log would count as a
        // file of the user's: it goes first.
        QFile::remove(start_dir_ + "logfile.txt");
        WriteEngine(start_dir_, kWaitingEngine);
        QTest::mouseClick(form_->Button2, Qt::LeftButton);
        QVERIFY(ProcessExists(form_->GetEngineProcess().pid()));
        // Still the one message from the failed run: the second start raised no question and no
        // warning.
        QCOMPARE(desktop_->messages.size(), 1);
    }

    void ANewRunReplacesTheRunningEngine() {
        WriteEngine(start_dir_, kWaitingEngine);
        // Calls the launcher directly, because "Ejecutar" is disabled while an engine runs and a
        // click could not start the second one.
        QVERIFY(form_->LaunchEngine() == 0);
        const pid_t first = form_->GetEngineProcess().pid();
        QVERIFY(form_->LaunchEngine() == 0);
        QVERIFY(!ProcessExists(first));
        QVERIFY(form_->GetEngineProcess().pid() != first);
        QVERIFY(ProcessExists(form_->GetEngineProcess().pid()));
    }

    void AFailedLaunchIsReportedAndReturnsToIdle() {
        // The picture is named but no engine is written, and init has emptied the fallback
        // directory, so there is no tarnix to start. The message names the place in the engine's
        // directory where it was expected.
        form_->Edit1->setText(QStringLiteral("a.jpg"));
        const QStringList idle = Snapshot(form_.get());
        form_->Button2Click();
        QCOMPARE(desktop_->messages,
                 QStringList{"No es posible ejecutar el motor: " + start_dir_ + "tarnix"});
        QVERIFY(!form_->GetEngineProcess().HoldsProcess());
        QCOMPARE(Snapshot(form_.get()), idle);
    }

    void ClosingTheWindowLeavesTheEngineRunning() {
        WriteEngine(start_dir_, kWaitingEngine);
        form_->Button2Click();
        const pid_t pid = form_->GetEngineProcess().pid();
        QVERIFY(pid > 0);  // never a signal to -1, every process
        // Destroying the window is not closing it: no close event is sent, so no question is asked
        // and the engine is left alone.
        form_.reset();
        // Signal 0 is not delivered; kill only reports whether the process exists.
        QCOMPARE(kill(pid, 0), 0);
        kill(pid, SIGKILL);
        // The engine is a child of this test program, and with the window gone cleanup cannot stop
        // it. Waiting for it here keeps it from staying behind as a zombie.
        waitpid(pid, nullptr, 0);
    }

    void ClosingTheWindowDuringARunAsks_data() {
        QTest::addColumn<CloseChoice>("choice");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<bool>("running");
        QTest::newRow("stop the engine") << CloseChoice::kStopEngine << true << false;
        QTest::newRow("leave it running") << CloseChoice::kLeaveRunning << true << true;
        QTest::newRow("cancel") << CloseChoice::kCancel << false << true;
    }

    void ClosingTheWindowDuringARunAsks() {
        QFETCH(CloseChoice, choice);
        QFETCH(bool, closed);
        QFETCH(bool, running);
        form_->close();  // idle: closes without a question
        QCOMPARE(desktop_->close_questions, 0);
        // close() has only hidden the window, which form_ still owns, so it can be shown again and
        // used for the run.
        form_->show();
        WriteEngine(start_dir_, kWaitingEngine);
        form_->Button2Click();
        const pid_t pid = form_->GetEngineProcess().pid();
        QVERIFY(pid > 0);
        desktop_->close_choice = choice;
        // close() returns whether the window accepted the event, so "cancel" gives false and the
        // window stays visible. In the rows that leave the engine running, cleanup stops it
        // afterwards.
        QCOMPARE(form_->close(), closed);
        QCOMPARE(desktop_->close_questions, 1);
        QCOMPARE(form_->isVisible(), !closed);
        QCOMPARE(ProcessExists(pid), running);
    }

    void AnEmptyFieldStartsNothingAndSaysWhich_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("name");
        QTest::newRow("picture") << "Edit1"
                                 << "Imagen";
        QTest::newRow("tolerated error") << "Edit4"
                                         << "Error tolerado";
        QTest::newRow("blanks only") << "Edit3"
                                     << "Max. Iteraciones";
    }

    void AnEmptyFieldStartsNothingAndSaysWhich() {
        QFETCH(QString, field);
        QFETCH(QString, name);
        WriteEngine(start_dir_, kWaitingEngine);
        form_->Edit1->setText(CopySample("f", "a.jpg"));
        auto* edit = qobject_cast<QLineEdit*>(Control(field));
        // Blanks alone must count as an empty field, so the limit gets two of them while the other
        // fields are cleared.
        edit->setText(field == QLatin1String("Edit3") ? QStringLiteral("  ") : QString());
        const QStringList idle = Snapshot(form_.get());
        QTest::mouseClick(form_->Button2, Qt::LeftButton);
        const QString message = "Falta el valor de \u00ab" + name + "\u00bb";
        QCOMPARE(desktop_->messages, QStringList{message});
        QCOMPARE(desktop_->kinds, QList<MessageKind>{MessageKind::kWarning});
        QCOMPARE(form_->StatusLine->text(), message);
        QVERIFY(!form_->GetEngineProcess().HoldsProcess());
        QVERIFY(!QFile::exists(start_dir_ + "arguments.txt"));
        QCOMPARE(Snapshot(form_.get()), idle);
        QCOMPARE(form_->focusWidget(), edit);  // the window's focus, active or not
    }

    void ThePreviewAndCaptionFollowTheNamedPicture() {
        const QString picture = CopySample("f", "a.jpg");
        form_->Edit1->setText(picture);
        QCOMPARE(form_->Image1->pixmap().size(), QSize(128, 128));
        QCOMPARE(form_->windowTitle(), "Visualizar Gr\u00e1ficos - (" + picture + ")");
        // The expected figures agree with 128 times the square root of the error: for 0.1 that is
        // 128 × 0.3162 = 40.5, and for 0.01 it is 128 × 0.1 = 12.8. Dividing the error by 100 thus
        // divides the difference by 10, not by 100.
        QVERIFY(form_->Edit4->toolTip().contains(
            QStringLiteral("un error de 0.1 equivale a una diferencia media de 40.5 niveles")));
        form_->Edit4->setText(QStringLiteral("0.01"));
        QVERIFY(form_->Edit4->toolTip().contains(QStringLiteral("de 12.8 niveles")));
        // No file has this name, so the preview, the caption and the tooltip must all return to
        // their state without a picture.
        form_->Edit1->setText(picture + "x");
        QVERIFY(form_->Image1->pixmap().isNull());
        QCOMPARE(form_->windowTitle(), QStringLiteral("Brilox de Imagenes"));
        QVERIFY(form_->Edit4->toolTip().contains(QStringLiteral("Elija una imagen")));
    }

    // The tooltip reads the tolerated error as Ejecutar does, decimal comma and all.
    void TheToleranceToolTipReadsNumbersAsEjecutar_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("said");
        QTest::newRow("a point") << "0.01"
                                 << "un error de 0.01 equivale a una diferencia media "
                                    "de 12.8 niveles";
        QTest::newRow("a comma") << "0,01"
                                 << "un error de 0,01 equivale a una diferencia media "
                                    "de 12.8 niveles";
        // The tooltip repeats the number as typed, comma included, but without the blanks. The
        // level is 128 × 0.0316 = 4.05, shown with one decimal as 4.0.
        QTest::newRow("blanks around") << " 0,001 "
                                       << "un error de 0,001 equivale a una "
                                          "diferencia media de 4.0 niveles";
        // Text that does not read as a number leaves the picture's size in the tooltip.
        QTest::newRow("not a number") << "0,0,1"
                                      << "Imagen de 128 \u00d7 128.";
    }

    void TheToleranceToolTipReadsNumbersAsEjecutar() {
        QFETCH(QString, typed);
        QFETCH(QString, said);
        form_->Edit1->setText(CopySample("f", "a.jpg"));
        form_->Edit4->setText(typed);
        QVERIFY2(form_->Edit4->toolTip().contains(said), qPrintable(form_->Edit4->toolTip()));
    }

    // A message longer than two lines (the refusal that names many files of the user's)
    // takes the lines it needs at the window's least size, all inside the window and
    // below the page area.
    void ALongMessageShowsWholeAtTheLeastSize() {
        QCOMPARE(form_->size(), form_->minimumSize());
        // The status line is still empty here, so this is the room it has by default, and the last
        // check expects it to return to the same height.
        const int two_lines = form_->StatusLine->height();
        // Files with the names of results but without the engine's record beside them count as the
        // user's own, so the run is refused and the message has to list them all.
        for (const char* name : {"0.jpg", "1.jpg", "2.jpg", "t0.jpg", "vista.htm", "error.jpg"}) {
            QFile file(start_dir_ + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        WriteEngine(start_dir_, kWaitingEngine);
        form_->Button2Click();  // the user cancels the results folder
        QCOMPARE(desktop_->run_folder_questions.size(), 2);
        const QString refusal = desktop_->run_folder_questions.constFirst();
        QCOMPARE(form_->StatusLine->text(), refusal);
        QLabel* status = form_->StatusLine;
        QVERIFY(status->heightForWidth(status->width()) > two_lines);  // more than two lines
        // The line asks for its new room through an event that is handled later, so its height is
        // polled rather than compared at once.
        QTRY_VERIFY(status->height() >= status->heightForWidth(status->width()));
        QVERIFY(form_->rect().contains(status->geometry()));
        QVERIFY(status->geometry().top() > form_->CppWebBrowser1->geometry().bottom());
        // A short one gives the page area its room back.
        const QRect page = form_->CppWebBrowser1->geometry();
        status->setText(QStringLiteral("Proceso finalizado"));
        QTRY_COMPARE(status->height(), two_lines);
        QVERIFY(form_->CppWebBrowser1->geometry().height() > page.height());
    }

    // A folder holds a stopped run only with a saved state or the engine's record of its
    // files; a page of the user's alone is not shown as a run.
    void AFolderShowsARunOnlyWithTheEnginesFiles_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("shown");
        QTest::newRow("a page of the user's alone") << QStringList{"vista.htm"} << false;
        QTest::newRow("with the engine's record")
            << QStringList{"vista.htm", ".tarnix-resultados"} << true;
        QTest::newRow("with a saved state") << QStringList{"vista.htm", "tarnix.estado"} << true;
        QTest::newRow("with the previous state")
            << QStringList{"vista.htm", "tarnix.estado.anterior"} << true;
    }

    void AFolderShowsARunOnlyWithTheEnginesFiles() {
        QFETCH(QStringList, files);
        QFETCH(bool, shown);
        form_.reset();
        for (const QString& name : files) {
            QFile file(start_dir_ + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // \xe1 is a single Latin-1 byte, so the page is not UTF-8. The escape ends there
            // because "g" is not a hexadecimal digit; before a letter from a to f it would run on.
            // The state files get these same bytes, and the window still counts them as a run that
            // was stopped before its first iteration.
            file.write("<html><head><title>mi p\xe1gina</title></head></html>");
        }
        form_ = std::make_unique<TForm1>();
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
        if (shown) {
            QCOMPARE(form_->StatusLine->text(),
                     QStringLiteral("Detenido antes de la primera iteraci\u00f3n"));
            QTRY_COMPARE_WITH_TIMEOUT(form_->CppWebBrowser1->url(), PageUrl(start_dir_), 30000);
        } else {
            QCOMPARE(form_->StatusLine->text(), QString());
            QVERIFY(form_->CppWebBrowser1->url().isEmpty());
        }
    }

    // Nuevo shows the empty page whatever the page shown says of itself: a page that
    // reloads itself every second does not come back, whenever Nuevo is pressed. Nuevo
    // is pressed shortly before the page's refresh comes due, at moments drawn from a
    // seeded generator, so that the refresh falls while the empty page is loaded.
    void NuevoShowsTheEmptyPageOverAPageThatReloadsItself() {
        QFile page(start_dir_ + "vista.htm");
        QVERIFY(page.open(QIODevice::WriteOnly));
        page.write(
            "<html><head><meta http-equiv=\"refresh\" content=\"1\"><title>vieja</title>"
            "</head><body>una ejecuci\xf3n</body></html>");
        page.close();
        TCppWebBrowser* browser = form_->CppWebBrowser1;
        // Counts the pages the browser reports as shown. It is emptied before each press, so what
        // it holds afterwards belongs to that press.
        QSignalSpy shown(browser, &TCppWebBrowser::PageShown);
        // The fixed seed gives the same moments in each run with the same standard library, so a
        // failure can be repeated.
        std::mt19937 moments(28);
        for (int trial = 0; trial < 8; ++trial) {
            shown.clear();
            form_->Button4Click();  // Refresco: the old page, loaded anew
            QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty() && browser->url() == PageUrl(start_dir_),
                                     30000);
            // The page's age when its refresh is some milliseconds ahead.
            const int ahead = std::uniform_int_distribution<int>(0, 600)(moments);
            // The page's answer arrives later, perhaps after the wait has ended, so the callback
            // shares ownership of the number instead of pointing at a local variable.
            auto shown_age = std::make_shared<double>(0);
            QVERIFY(QTest::qWaitFor(
                [&] {
                    browser->page()->runJavaScript(
                        QStringLiteral("performance.now()"),
                        [shown_age](const QVariant& ms) { *shown_age = ms.toDouble(); });
                    // performance.now() is the page's age in milliseconds, and its refresh is due
                    // at 1000. With `ahead` at 250 "Nuevo" is pressed once the age reaches 750.
                    // Each poll asks anew and reads whatever answer has come so far.
                    return *shown_age >= 1000 - ahead;
                },
                30000));
            shown.clear();
            form_->Button3Click();
            QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 30000);
            QCOMPARE(browser->title(), QStringLiteral("Brilox de imagenes grises mediante "
                                                      "algoritmo gen\u00e9tico"));
            // The old page, now behind, has come to its refresh: it stays behind.
            QWebEngineView* behind = nullptr;
            // The browser keeps more than one view. The one still at the old page's address is the
            // one that was put behind the empty page.
            for (QWebEngineView* view : browser->findChildren<QWebEngineView*>()) {
                behind = view->url() == PageUrl(start_dir_) ? view : behind;
            }
            QVERIFY(behind != nullptr);
            auto age = std::make_shared<double>(0);
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    behind->page()->runJavaScript(
                        QStringLiteral("performance.now()"),
                        [age](const QVariant& ms) { *age = ms.toDouble(); });
                    // 2500 is well past the refresh due at 1000. A page that did reload would
                    // start its age again from 0 and not get this far, so reaching it proves that
                    // the old page has stopped refreshing.
                    return *age > 2500;
                }(),
                30000);
            // The empty page was shown and nothing after it. It has the same file name as the old
            // page but another address, which the next two lines check.
            QCOMPARE(shown.size(), 1);
            QCOMPARE(browser->url().fileName(), QStringLiteral("vista.htm"));
            QVERIFY(browser->url() != PageUrl(start_dir_));
        }
    }

    void TheLimitFieldHoldsTheLargestLimitAndTheWindowKeepsItsSize() {
        const QMargins margins = form_->Edit3->textMargins();
        // 4294967295 is the largest 32-bit unsigned number. The 4 is the two pixels that an edit
        // keeps free on each side of its text.
        QVERIFY(form_->Edit3->fontMetrics().horizontalAdvance(QStringLiteral("4294967295")) +
                    margins.left() + margins.right() + 4 <=
                form_->Edit3->width());
        // The window starts at its least size, which other tests rely on when they shrink it and
        // expect the starting geometry back.
        QCOMPARE(form_->minimumSize(), form_->size());
        // The status line lies under the page area, inside the window.
        QVERIFY(form_->StatusLine->geometry().top() > form_->CppWebBrowser1->geometry().bottom());
        QVERIFY(form_->rect().contains(form_->StatusLine->geometry()));
    }
};

// Makes the program's main function, with the QApplication that widgets need, and runs the slots
// of the class. As the class is declared in a .cpp file, the code moc generates for it is included
// below.
QTEST_MAIN(Unit1Test)
#include "Unit1_test.moc"
