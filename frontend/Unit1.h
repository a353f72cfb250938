// The window of brilox: every parameter of a restoration run with its default, the
// buttons that open an image and start, stop and reset the engine, and the embedded
// browser that shows the engine's progress page. The window only wires its controls to
// the run session (run_session.h), the command line (launcher.h), the page
// (report_page.h) and the desktop's dialogs (desktop_services.h).
#pragma once

#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <span>

#include "Unit2.h"
#include "cpp_web_browser.h"
#include "desktop_services.h"
#include "engine_process.h"
#include "parameters/parameter_table.h"
#include "run_session.h"
#include "saved_run.h"

class TForm1 : public QWidget {
    Q_OBJECT

  public:
    // Takes the current directory as the engine's and the page's directory. The window
    // has a field for each of `rows`, the engine's parameters in the order of its command
    // line (a test may add a row). REQUIRES: `rows` outlive the window.
    explicit TForm1(QWidget* parent = nullptr,
                    std::span<const ParameterInfo> rows = parameter_table());
    ~TForm1() override;

    // The directory buffers: each ends in "/" (WorkDir may also be empty).
    const QString& GetEngineDir() const { return EngineDir; }
    const QString& GetWorkDir() const { return WorkDir; }
    // The most recently started engine, or the one found running in the working
    // directory; holds no process before the first start.
    const EngineProcessHandle& GetEngineProcess() const { return Session.process(); }

    // Seams for tests: the dialogs and desktop hand-offs, and the directory where the
    // engine is looked for when it is not in EngineDir (by default this program's own).
    void SetDesktopServices(std::unique_ptr<DesktopServices> services);
    void SetEngineFallbackDir(const QString& directory) { EngineFallbackDir = directory; }

    // The texts of the engine's command line, one for each parameter, in order: a numeric
    // edit gives the plain number it reads as, the picture's edit its text, a drop-down
    // list its selected index.
    QStringList ArgumentTexts() const;
    // Puts the texts of an engine's command line into the fields they come from: an edit
    // takes its text, a list selects the index the engine reads. Returns false and changes
    // nothing when there is not one text for each parameter.
    bool ShowArgumentTexts(const QStringList& texts);
    // The control that holds the engine's parameter `name` (a row of the engine's
    // parameter table, parameter_table.h): an edit, or a drop-down list whose selected
    // index is the value.
    QWidget* ParameterField(const char* name) const;
    // The engine's options before the picture, as the options' window (Form2) holds them:
    // empty while they are all off. ShowOptionTexts puts an engine's options there; false,
    // changing nothing, for texts the engine would refuse.
    QStringList OptionTexts() const { return Form2->OptionTexts(); }
    bool ShowOptionTexts(const QStringList& texts);

    // Handlers of the window's events.
    void Button1Click();  // "Abrir"
    void Button2Click();  // "Ejecutar"
    void Button3Click();  // "Nuevo"
    void Button4Click();  // "Refresco"
    void Button5Click();  // "Explorar"
    void Button7Click();  // "Ayuda"
    void Button8Click();  // "Detener"
    void Button9Click();  // "Restauración…": the options' window
    void FormResize();

    // Run states.
    void LockParameterControls();
    void UnlockParameterControls();

    // The launcher. LaunchEngine starts the engine with the window's values in the
    // working directory; returns 0, or -1 after telling the user that the engine could
    // not be started. AttachEngine follows the engine that runs in the working
    // directory, when one does: shows its page and progress and lets Detener and Nuevo
    // stop it. Returns whether one runs there. StopEngine kills the engine.
    int LaunchEngine();
    bool AttachEngine();
    int StopEngine();

    QLabel* Label19;
    QGroupBox* GroupBox5;
    QPushButton* Button1;
    QLineEdit* Edit1;
    QLabel* Image1;
    QPushButton* Button2;
    QComboBox* ComboBox4;
    QPushButton* Button8;
    QPushButton* Button3;
    QPushButton* Button7;
    QFrame* Panel1;
    QLabel* Label2;
    QLabel* Label1;
    QLineEdit* Edit2;
    QGroupBox* GroupBox6;
    QComboBox* ComboBox3;
    QLabel* Label15;
    QLineEdit* Edit15;
    QComboBox* ComboBox5;
    QLabel* Label16;
    QLineEdit* Edit16;
    QLabel* Label17;
    QLineEdit* Edit17;
    QGroupBox* GroupBox2;
    QComboBox* ComboBox1;
    QComboBox* ComboBox2;
    QLabel* Label18;
    QLineEdit* Edit11;
    QComboBox* ComboBox6;
    QLabel* Label20;
    QLineEdit* Edit19;
    QGroupBox* GroupBox1;
    QLabel* Label3;
    QLineEdit* Edit3;
    QLabel* Label4;
    QLineEdit* Edit4;
    QGroupBox* GroupBox3;
    QLabel* Label5;
    QLabel* Label13;
    QLabel* Label6;
    QLineEdit* Edit8;
    QLabel* Label7;
    QLineEdit* Edit5;
    QLabel* Label8;
    QLineEdit* Edit6;
    QLineEdit* Edit13;
    QLabel* Label9;
    QLineEdit* Edit7;
    QGroupBox* GroupBox4;
    QLabel* Label10;
    QLabel* Label14;
    QLabel* Label11;
    QLineEdit* Edit9;
    QLabel* Label12;
    QLineEdit* Edit10;
    QLineEdit* Edit14;
    // The fields of parameters the window's register does not place; null when it places
    // them all.
    QGroupBox* GroupBox8 = nullptr;
    TCppWebBrowser* CppWebBrowser1;
    QPushButton* Button4;
    QPushButton* Button5;
    QPushButton* Button9;
    // The restoration options, in a window of their own.
    TForm2* Form2;
    // The line at the foot: the engine's progress, how a run ended or why it did not start.
    QLabel* StatusLine;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    // A status line given a new text asks for its room again: it takes as many lines as
    // the text needs.
    bool event(QEvent* event) override;
    // Asks, while an engine runs, whether to stop it or leave it running.
    void closeEvent(QCloseEvent* event) override;

  private:
    void CreateControls();
    // Makes the field of every parameter that stands in `container` (its label first),
    // as the window's register of fields places it (Unit1.cpp).
    void CreateFields(QWidget* container);
    // Makes the fields of the parameters the register does not place, in a group of their
    // own below the others (GroupBox8), and makes the window taller by it.
    void CreateUnplacedFields();
    // Widens every control whose text does not fit its designed place in its own font,
    // and moves what stands right of it; see form_layout.h.
    void FitControlsToTexts();
    void SetTabOrder();
    void ConnectHandlers();
    // The run session's news on the status line, the browser and in messages.
    void ConnectSession();
    // The picture named in Edit1, relative to the working directory: previewed, in the
    // caption, and its size in the tolerated error's tooltip.
    void ShowNamedPicture();
    void UpdateToleranceToolTip();
    // Button9's tooltip names the options that are on.
    void ShowOptionsState();
    // Whether every field holds a value that reads (field_number.h) within its range in
    // the parameter table; if not, says which field does not and why, and focuses it.
    bool CheckFields();
    // The picture named in Edit1 as a path: relative names are in the working directory.
    QString PicturePath() const;
    // The engine's priority chosen in ComboBox4: low (the first item) or normal.
    EnginePriority ChosenPriority() const;
    // The engine the session follows, in the fields: its values, locked.
    void ShowFollowedEngine();
    // Shows or hides, enables or disables, the fields that depend on the list of the
    // parameter `list`, as its selection asks (run_session.h).
    void ShowDependentFields(const char* list);
    bool DependentFieldsShown(const DependentFields& rule) const;
    // Whether the field of `info` is enabled while the window is idle: it is, unless it
    // depends on a list that does not select its item.
    bool FieldIdleEnabled(const ParameterInfo& info) const;
    // Starts the engine on the unfinished run whose state the working directory holds.
    void ContinueEngine(const SavedRunSummary& saved);

    // Where the fitted controls put the window's right-hand parts: the client width the
    // places are for, the browser's left edge, and the places of "Refresco" and
    // "Explorar" at that width. The designed values where every text fits.
    int ClientWidth = 789;
    int BrowserLeft = 264;
    int Button4Left = 665;
    int Button5Left = 723;

    std::span<const ParameterInfo> Rows;
    // The control of each parameter of the table and the label beside it (none for a
    // list, or for a field whose label is the window's own), by the parameter's name.
    QHash<QByteArray, QWidget*> Fields;
    QHash<QByteArray, QLabel*> FieldLabels;
    // The window's designed height, taller by the group of unplaced fields if any.
    int ClientHeight = 636;

    QString EngineDir;
    QString WorkDir;
    QString EngineFallbackDir;
    std::unique_ptr<DesktopServices> Services;
    RunSession Session;
    QSize PictureSize;
};
