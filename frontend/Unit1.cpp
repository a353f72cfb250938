// The window of brilox: its controls made and placed, and each handler wired to the run
// session, the launcher's command line, the page and the desktop's dialogs.
#include "Unit1.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImage>
#include <QPalette>
#include <QPixmap>
#include <QResizeEvent>
#include <QStyle>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "control_widths.h"
#include "field_number.h"
#include "launcher.h"
#include "parameter_table.h"
#include "report_page.h"
#include "run_folder.h"
#include "saved_run.h"

namespace {

// The client size the controls were placed for; "Refresco" and "Explorar" keep their
// distance from the right edge of this width.
constexpr int kDesignClientWidth = 789;
constexpr int kDesignClientHeight = 636;
constexpr int kBrowserLeft = 264;
constexpr int kBrowserTop = 24;
// The designed right edge of the parameter column on the left (one past its last pixel).
constexpr int kColumnEnd = 257;
// The status line's height, two lines of the 8-point face, and its distance below the
// page area. A long status (an engine found at work, hours left) wraps onto the second
// line, so it shows whole at the window's least size.
constexpr int kStatusHeight = 30;
constexpr int kStatusGap = 4;
// The widest iteration limit the engine takes.
constexpr char kWidestLimit[] = "4294967295";

QFont DefaultFont() {
    // The controls' fixed sizes were made for the classic 8-point dialog face. Where it is
    // missing, a face of the same widths stands in before the system's sans-serif, which
    // is often too wide for the labels.
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Arial"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("Arimo")});
    font.setPointSize(8);
    font.setStyleHint(QFont::SansSerif);
    // Set explicitly, so that controls inside a bold group box do not inherit its weight.
    font.setBold(false);
    font.setItalic(false);
    return font;
}

QFont StyledFont(bool bold, bool italic) {
    QFont font = DefaultFont();
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

template <typename Widget>
Widget* Place(Widget* widget, const char* name, int left, int top, int width, int height) {
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(left, top, width, height);
    widget->setFont(DefaultFont());
    return widget;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, QRect place) {
    return Place(new QLabel(text, parent), name, place.x(), place.y(), place.width(),
                 place.height());
}

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, QRect place) {
    return Place(new QPushButton(caption, parent), name, place.x(), place.y(), place.width(),
                 place.height());
}

QLineEdit* MakeEdit(QWidget* parent, const char* name, const QString& text, QRect place) {
    return Place(new QLineEdit(text, parent), name, place.x(), place.y(), place.width(),
                 place.height());
}

QComboBox* MakeComboBox(QWidget* parent, const char* name, const QStringList& items, QRect place) {
    auto* combo =
        Place(new QComboBox(parent), name, place.x(), place.y(), place.width(), place.height());
    combo->addItems(items);  // selection only; item 0 is selected
    combo->setCurrentIndex(0);
    return combo;
}

QGroupBox* MakeGroupBox(QWidget* parent, const char* name, const QString& caption, QRect place) {
    auto* box = Place(new QGroupBox(caption, parent), name, place.x(), place.y(), place.width(),
                      place.height());
    box->setFont(StyledFont(true, false));
    return box;
}

// A dependent field: shown and usable only while its list selects the trigger index.
void ShowDependentField(bool shown, std::initializer_list<QWidget*> edits,
                        std::initializer_list<QWidget*> labels) {
    for (QWidget* edit : edits) {
        edit->setEnabled(shown);
    }
    for (QWidget* edit : edits) {
        edit->setVisible(shown);
    }
    for (QWidget* label : labels) {
        label->setVisible(shown);
    }
}

// The window's text of the parameter `name` at start, and its label: the parameter
// table's.
QString FieldText(const char* name) {
    return QString::fromUtf8(find_parameter(name)->field_text);
}

QString FieldLabel(const char* name) {
    return QString::fromUtf8(find_parameter(name)->label);
}

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent), Services(new QtDesktopServices) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Brilox de Imagenes"));
    setFont(DefaultFont());
    setAutoFillBackground(true);
    CreateControls();
    SetTabOrder();
    ConnectHandlers();
    ConnectSession();
    move(176, 84);
    resize(ClientWidth, kDesignClientHeight);
    // Every control stays within reach: the window is never smaller than its design.
    setMinimumSize(ClientWidth, kDesignClientHeight);

    EngineDir = DirectoryWithSeparator(QDir::currentPath());
    WorkDir = EngineDir;
    EngineFallbackDir = QCoreApplication::applicationDirPath();
    UpdateToleranceToolTip();
    ShowOptionsState();
    // The folder's run: the engine at work there, or the page of the last one, with its
    // values when it can be continued.
    if (!AttachEngine()) {
        if (const std::optional<SavedRunSummary> saved = ReadSavedRun(WorkDir)) {
            ShowArgumentTexts(saved->arguments);
            ShowOptionTexts(saved->options);
        }
        Session.ShowEndedRun(WorkDir);
    }
}

// Destroying the window leaves a running engine running: the handle only closes.
TForm1::~TForm1() = default;

void TForm1::CreateControls() {
    Label19 = MakeLabel(this, "Label19",
                        QStringLiteral("Brilox de Im\u00e1genes en Escala de Grises Mediante un "
                                       "Algoritmo Gen\u00e9tico con Restricci\u00f3n "
                                       "Laplaciana v2.0"),
                        {12, 5, 553, 13});
    Label19->setFont(StyledFont(true, false));
    // The restoration options stand apart from the written controls, in their own window.
    Button9 =
        MakeButton(this, "Button9", QStringLiteral("Restauraci\u00f3n\u2026"), {569, 2, 92, 20});
    Form2 = new TForm2(this);

    GroupBox5 = MakeGroupBox(this, "GroupBox5", QStringLiteral("Imagen"), {8, 24, 121, 185});
    Button1 = MakeButton(GroupBox5, "Button1", QStringLiteral("Abrir"), {8, 16, 105, 25});
    Edit1 = MakeEdit(GroupBox5, "Edit1", QString(), {8, 48, 105, 21});
    Image1 = MakeLabel(GroupBox5, "Image1", QString(), {8, 72, 105, 105});
    Image1->setScaledContents(true);  // stretched over the square, aspect not kept

    Button2 = MakeButton(this, "Button2", QStringLiteral("Ejecutar"), {136, 32, 121, 25});
    Button2->setFont(StyledFont(true, false));
    ComboBox4 = MakeComboBox(this, "ComboBox4",
                             {QStringLiteral("Prioridad baja"), QStringLiteral("Prioridad normal")},
                             {137, 57, 120, 21});
    // One pixel lower than the buttons around it: at 25 its last row would lie under
    // "Nuevo", which starts on that row.
    Button8 = MakeButton(this, "Button8", QStringLiteral("Detener"), {136, 80, 121, 24});
    Button8->setEnabled(false);
    Button3 = MakeButton(this, "Button3", QStringLiteral("Nuevo"), {136, 104, 121, 25});
    Button7 = MakeButton(this, "Button7", QStringLiteral("Ayuda"), {136, 136, 121, 25});

    Panel1 = Place(new QFrame(this), "Panel1", 136, 168, 121, 39);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel1->setLineWidth(1);
    // The lowered bevel's bottom and right edges are drawn in the light colour, white
    // on a window nearly as light, where the frame looked cut off: they take the mid
    // colour, still lighter than the top and left ones.
    QPalette bevel = Panel1->palette();
    bevel.setColor(QPalette::Light, bevel.color(QPalette::Mid));
    Panel1->setPalette(bevel);
    Label2 = MakeLabel(Panel1, "Label2", QStringLiteral("Tama\u00f1o de"), {13, 6, 54, 13});
    Label1 = MakeLabel(Panel1, "Label1", QStringLiteral("poblaci\u00f3n"), {18, 19, 46, 13});
    Edit2 = MakeEdit(Panel1, "Edit2", FieldText("pop_size"), {79, 10, 25, 21});

    GroupBox6 = MakeGroupBox(this, "GroupBox6", QStringLiteral("Distorsion imagen original"),
                             {8, 208, 249, 65});
    ComboBox3 =
        MakeComboBox(GroupBox6, "ComboBox3",
                     {QStringLiteral("No deformar"), QStringLiteral("Aplicar media de vecinos"),
                      QStringLiteral("Aplicar desenfoque")},
                     {8, 16, 185, 21});
    Label15 = MakeLabel(GroupBox6, "Label15", QStringLiteral("a="), {200, 19, 12, 13});
    Edit15 = MakeEdit(GroupBox6, "Edit15", FieldText("distortion_const"), {216, 16, 25, 21});
    ComboBox5 = MakeComboBox(GroupBox6, "ComboBox5",
                             {QStringLiteral("Sin ruido"), QStringLiteral("Ruido gaussiano")},
                             {8, 40, 129, 21});
    Label16 = MakeLabel(GroupBox6, "Label16", QStringLiteral("\u03c3="), {144, 44, 12, 13});
    Edit16 = MakeEdit(GroupBox6, "Edit16", FieldText("noise_variance"), {160, 40, 33, 21});
    Label17 = MakeLabel(GroupBox6, "Label17", QStringLiteral("\u03bc="), {200, 44, 12, 13});
    Edit17 = MakeEdit(GroupBox6, "Edit17", FieldText("noise_mean"), {216, 40, 25, 21});

    GroupBox2 =
        MakeGroupBox(this, "GroupBox2", QStringLiteral("Modo operaci\u00f3n sobre comosomas"),
                     {8, 272, 249, 89});
    ComboBox1 = MakeComboBox(GroupBox2, "ComboBox1",
                             {QStringLiteral("Cromosomas monocromo (blanco y negro)"),
                              QStringLiteral("Cromosomas con 256 niveles de gris")},
                             {8, 16, 233, 21});
    ComboBox1->setMaxVisibleItems(2);
    ComboBox2 = MakeComboBox(GroupBox2, "ComboBox2",
                             {QStringLiteral("Comparar sin funci\u00f3n de distorsi\u00f3n"),
                              QStringLiteral("Comparar aplicando media de vecinos"),
                              QStringLiteral("Comparar aplicando desenfoque")},
                             {8, 40, 185, 21});
    Label18 = MakeLabel(GroupBox2, "Label18", QStringLiteral("a="), {200, 43, 12, 13});
    Edit11 = MakeEdit(GroupBox2, "Edit11", FieldText("compare_const"), {216, 40, 25, 21});
    ComboBox6 = MakeComboBox(GroupBox2, "ComboBox6",
                             {QStringLiteral("f. eval: error cuadr\u00e1tico medio"),
                              QStringLiteral("f. eval: error c.m. + restric. Laplaciana")},
                             {8, 64, 185, 21});
    Label20 = MakeLabel(GroupBox2, "Label20", QStringLiteral("\u03bb="), {200, 68, 11, 13});
    Edit19 = MakeEdit(GroupBox2, "Edit19", FieldText("laplace_lambda"), {216, 64, 25, 21});

    GroupBox1 =
        MakeGroupBox(this, "GroupBox1", QStringLiteral("Condiciones de Parada"), {8, 360, 249, 49});
    Label3 = MakeLabel(GroupBox1, "Label3", FieldLabel("max_iter"), {8, 23, 78, 13});
    Edit3 = MakeEdit(GroupBox1, "Edit3", FieldText("max_iter"), {88, 19, 41, 21});
    Label4 = MakeLabel(GroupBox1, "Label4", FieldLabel("tolerated_error"), {136, 23, 63, 13});
    Edit4 = MakeEdit(GroupBox1, "Edit4", FieldText("tolerated_error"), {200, 19, 41, 21});

    GroupBox3 =
        MakeGroupBox(this, "GroupBox3", QStringLiteral("Opciones de Cruce"), {8, 408, 249, 137});
    Label5 = MakeLabel(GroupBox3, "Label5", QStringLiteral("Probabilidades"), {120, 16, 75, 13});
    Label5->setFont(StyledFont(false, true));
    Label13 = MakeLabel(GroupBox3, "Label13", QStringLiteral("Const."), {200, 64, 36, 13});
    Label13->setFont(StyledFont(false, true));
    Label6 = MakeLabel(GroupBox3, "Label6", FieldLabel("p_cross0"), {48, 40, 92, 13});
    Edit8 = MakeEdit(GroupBox3, "Edit8", FieldText("p_cross0"), {152, 32, 41, 21});
    Label7 = MakeLabel(GroupBox3, "Label7", FieldLabel("p_cross1"), {48, 64, 92, 13});
    Edit5 = MakeEdit(GroupBox3, "Edit5", FieldText("p_cross1"), {152, 56, 41, 21});
    Label8 = MakeLabel(GroupBox3, "Label8", FieldLabel("p_cross2"), {24, 88, 119, 13});
    Edit6 = MakeEdit(GroupBox3, "Edit6", FieldText("p_cross2"), {152, 80, 41, 21});
    Edit13 = MakeEdit(GroupBox3, "Edit13", FieldText("arith_const"), {200, 80, 41, 21});
    Label9 = MakeLabel(GroupBox3, "Label9", FieldLabel("p_cross3"), {8, 112, 134, 13});
    Edit7 = MakeEdit(GroupBox3, "Edit7", FieldText("p_cross3"), {152, 104, 41, 21});

    GroupBox4 = MakeGroupBox(this, "GroupBox4", QStringLiteral("Opciones de Mutaci\u00f3n"),
                             {8, 544, 249, 89});
    Label10 = MakeLabel(GroupBox4, "Label10", QStringLiteral("Probabilidades"), {120, 16, 75, 13});
    Label10->setFont(StyledFont(false, true));
    Label14 = MakeLabel(GroupBox4, "Label14", QStringLiteral("Const."), {200, 40, 36, 13});
    Label14->setFont(StyledFont(false, true));
    Label11 = MakeLabel(GroupBox4, "Label11", FieldLabel("p_mut0"), {56, 40, 87, 13});
    Edit9 = MakeEdit(GroupBox4, "Edit9", FieldText("p_mut0"), {152, 32, 41, 21});
    Label12 = MakeLabel(GroupBox4, "Label12", FieldLabel("p_mut1"), {40, 64, 102, 13});
    Edit10 = MakeEdit(GroupBox4, "Edit10", FieldText("p_mut1"), {152, 56, 41, 21});
    Edit14 = MakeEdit(GroupBox4, "Edit14", FieldText("mut_exponent"), {200, 56, 41, 21});

    CppWebBrowser1 =
        Place(new TCppWebBrowser(this), "CppWebBrowser1", kBrowserLeft, kBrowserTop, 521, 553);
    Button4 = MakeButton(this, "Button4", QStringLiteral("Refresco"), {665, 2, 57, 20});
    Button5 = MakeButton(this, "Button5", QStringLiteral("Explorar"), {723, 2, 57, 20});
    StatusLine =
        MakeLabel(this, "StatusLine", QString(),
                  {kBrowserLeft, kDesignClientHeight - kStatusHeight - 2, 517, kStatusHeight});
    StatusLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    StatusLine->setWordWrap(true);
    StatusLine->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    FitControlsToTexts();

    // Every dependent field starts hidden and disabled: its list selects index 0.
    ShowDependentField(false, {Edit15}, {Label15});
    ShowDependentField(false, {Edit16, Edit17}, {Label16, Label17});
    ShowDependentField(false, {Edit11}, {Label18});
    ShowDependentField(false, {Edit19}, {Label20});
}

void TForm1::FitControlsToTexts() {
    // The containers' own controls first; a container that must widen is then one more
    // control that grows in the window's left column.
    QHash<const QWidget*, int> container_widths;
    const QList<QWidget*> containers = {GroupBox5, Panel1,    GroupBox6, GroupBox2,
                                        GroupBox1, GroupBox3, GroupBox4};
    // The iteration limit's field holds the largest limit whole.
    const QHash<const QWidget*, int> needed = {
        {Edit3, NeededEditWidth(Edit3, QLatin1String(kWidestLimit))}};
    for (QWidget* container : containers) {
        const int width = FitAndPlace(PlacedChildren(container), container->width(), needed);
        container_widths.insert(container, std::max(width, NeededWidth(container)));
    }
    const QList<QWidget*> column = {GroupBox5, Button2,   ComboBox4, Button8,
                                    Button3,   Button7,   Panel1,    GroupBox6,
                                    GroupBox2, GroupBox1, GroupBox3, GroupBox4};
    QList<int> designed_ends;
    for (const QWidget* control : column) {
        designed_ends.append(control->geometry().x() + control->width());
    }
    FitAndPlace(column, kColumnEnd, container_widths);
    // The column keeps one right edge: what ended at the designed edge ends at the new one.
    int column_end = kColumnEnd;
    for (const QWidget* control : column) {
        column_end = std::max(column_end, control->x() + control->width());
    }
    for (qsizetype i = 0; i < column.size(); ++i) {
        if (designed_ends[i] == kColumnEnd) {
            column[i]->resize(column_end - column[i]->x(), column[i]->height());
        }
    }
    // The page area keeps its distance from the column and its right edge.
    BrowserLeft = kBrowserLeft + column_end - kColumnEnd;

    // The title and the two buttons at the right edge: a title too long for its row
    // widens the window.
    ClientWidth = FitAndPlace({Label19, Button9, Button4, Button5}, kDesignClientWidth);
    Button4Left = Button4->x();
    Button5Left = Button5->x();
}

void TForm1::SetTabOrder() {
    // The browser itself takes no focus; once its inner view exists, that view does.
    QWidget* browser = CppWebBrowser1->focusProxy() ? CppWebBrowser1->focusProxy() : CppWebBrowser1;
    // The window's order with each container's own order in its place.
    const QList<QWidget*> order = {
        Button2,   Button3,   browser, Button4,   Button5,  //
        Edit3,     Edit4,                                   // GroupBox1
        ComboBox1, ComboBox2, Edit19,  ComboBox6, Edit11,   // GroupBox2
        Edit8,     Edit5,     Edit6,   Edit7,     Edit13,   // GroupBox3
        Edit10,    Edit9,     Edit14,                       // GroupBox4
        Edit2,                                              // Panel1
        Button7,                                            //
        Edit1,     Button1,                                 // GroupBox5
        Button8,                                            //
        ComboBox3, ComboBox5, Edit15,  Edit16,    Edit17,   // GroupBox6
        ComboBox4,
    };
    for (qsizetype i = 1; i < order.size(); ++i) {
        setTabOrder(order[i - 1], order[i]);
    }
}

void TForm1::ConnectHandlers() {
    // The browser's inner view comes later and must take the browser's place in the chain.
    connect(CppWebBrowser1, &TCppWebBrowser::FocusViewChanged, this, &TForm1::SetTabOrder);
    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
    connect(Button8, &QPushButton::clicked, this, &TForm1::Button8Click);
    connect(Button9, &QPushButton::clicked, this, &TForm1::Button9Click);
    connect(Form2, &TForm2::OptionsChanged, this, &TForm1::ShowOptionsState);
    connect(ComboBox2, &QComboBox::currentIndexChanged, this, &TForm1::ComboBox2Change);
    connect(ComboBox3, &QComboBox::currentIndexChanged, this, &TForm1::ComboBox3Change);
    connect(ComboBox5, &QComboBox::currentIndexChanged, this, &TForm1::ComboBox5Change);
    connect(ComboBox6, &QComboBox::currentIndexChanged, this, &TForm1::ComboBox6Change);
    connect(Edit1, &QLineEdit::textChanged, this, &TForm1::ShowNamedPicture);
    connect(Edit4, &QLineEdit::textChanged, this, &TForm1::UpdateToleranceToolTip);
}

void TForm1::SetDesktopServices(std::unique_ptr<DesktopServices> services) {
    Services = std::move(services);
}

QWidget* TForm1::ParameterField(const char* name) const {
    const std::pair<const char*, QWidget*> fields[] = {
        {"image_file", Edit1},
        {"pop_size", Edit2},
        {"max_iter", Edit3},
        {"tolerated_error", Edit4},
        {"distortion_mode", ComboBox3},
        {"noise_mode", ComboBox5},
        {"chrom_mode", ComboBox1},
        {"compare_mode", ComboBox2},
        {"eval_function", ComboBox6},
        {"p_cross0", Edit8},
        {"p_cross1", Edit5},
        {"p_cross2", Edit6},
        {"p_cross3", Edit7},
        {"arith_const", Edit13},
        {"p_mut0", Edit9},
        {"p_mut1", Edit10},
        {"mut_exponent", Edit14},
        {"distortion_const", Edit15},
        {"noise_variance", Edit16},
        {"noise_mean", Edit17},
        {"compare_const", Edit11},
        {"laplace_lambda", Edit19},
    };
    for (const auto& [field_name, field] : fields) {
        if (std::strcmp(field_name, name) == 0) {
            return field;
        }
    }
    return nullptr;
}

QList<QWidget*> TForm1::ArgumentFields() const {
    QList<QWidget*> fields;
    for (const ParameterInfo& info : parameter_table()) {
        fields.append(ParameterField(info.name));
    }
    return fields;
}

QStringList TForm1::ArgumentTexts() const {
    // A text that does not read goes unchanged: Ejecutar refuses it first.
    QStringList texts;
    for (const ParameterInfo& info : parameter_table()) {
        const QWidget* field = ParameterField(info.name);
        if (auto* list = qobject_cast<const QComboBox*>(field)) {
            texts.append(QString::number(list->currentIndex()));
            continue;
        }
        texts.append(ParameterArgument(info, qobject_cast<const QLineEdit*>(field)->text()));
    }
    return texts;
}

bool TForm1::ShowArgumentTexts(const QStringList& texts) {
    const QList<QWidget*> fields = ArgumentFields();
    if (texts.size() != fields.size()) {
        return false;
    }
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (auto* list = qobject_cast<QComboBox*>(fields[i])) {
            // The engine reads a choice as atoi does and takes any value but 0 as "on";
            // a value past the list's items shows as its last.
            const int value = std::atoi(texts[i].toLocal8Bit().constData());
            list->setCurrentIndex(value == 0 ? 0
                                             : std::min(value < 0 ? 1 : value, list->count() - 1));
        } else {
            qobject_cast<QLineEdit*>(fields[i])->setText(texts[i]);
        }
    }
    return true;
}

bool TForm1::ShowOptionTexts(const QStringList& texts) {
    return Form2->ShowOptionTexts(texts);
}

void TForm1::ShowOptionsState() {
    const QStringList texts = Form2->OptionTexts();
    Button9->setToolTip(texts.isEmpty() ? QStringLiteral("Opciones de restauraci\u00f3n: ninguna")
                                        : QStringLiteral("Opciones de restauraci\u00f3n: ") +
                                              texts.join(QLatin1Char(' ')));
}

void TForm1::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FormResize();
    // "Refresco" and "Explorar" are anchored to the top and right edges.
    const int shift = width() - ClientWidth;
    Button4->move(Button4Left + shift, Button4->y());
    Button5->move(Button5Left + shift, Button5->y());
}

void TForm1::FormResize() {
    // The rule is stated for the outer size of the window, frame and caption included.
    const QSize frame = frameGeometry().size() - geometry().size();
    const int outer_width = width() + frame.width();
    const int outer_height = height() + frame.height();
    // A column widened for its texts moves the browser's left edge, not its right one.
    // The status line keeps the foot of the window, beside the foot of the parameter
    // column; the page area ends above it where a window frame makes the rule reach it.
    const int status_top = height() - kStatusHeight - 2;
    CppWebBrowser1->setGeometry(
        BrowserLeft, kBrowserTop, std::max(0, outer_width - 276 - (BrowserLeft - kBrowserLeft)),
        std::max(0, std::min(outer_height - 62, status_top - kStatusGap - kBrowserTop)));
    StatusLine->setGeometry(BrowserLeft, status_top, std::max(0, width() - BrowserLeft - 8),
                            kStatusHeight);
}

void TForm1::ComboBox3Change() {
    ShowDependentField(ComboBox3->currentIndex() == 2, {Edit15}, {Label15});
}

void TForm1::ComboBox5Change() {
    ShowDependentField(ComboBox5->currentIndex() == 1, {Edit16, Edit17}, {Label16, Label17});
}

void TForm1::ComboBox6Change() {
    ShowDependentField(ComboBox6->currentIndex() == 1, {Edit19}, {Label20});
}

void TForm1::ComboBox2Change() {
    ShowDependentField(ComboBox2->currentIndex() == 2, {Edit11}, {Label18});
}

void TForm1::LockParameterControls() {
    for (QWidget* edit : {Edit2, Edit3, Edit4, Edit5, Edit6, Edit7, Edit8, Edit9, Edit10}) {
        edit->setEnabled(false);
    }
    Button1->setEnabled(false);
    Edit1->setEnabled(false);
    Button2->setEnabled(false);
    Button8->setEnabled(true);
    for (QWidget* list : {ComboBox1, ComboBox2, ComboBox3, ComboBox4, ComboBox5, ComboBox6}) {
        list->setEnabled(false);
    }
    for (QWidget* edit : {Edit13, Edit14, Edit15, Edit16, Edit17, Edit19, Edit11}) {
        edit->setEnabled(false);
    }
    Form2->LockControls();
}

void TForm1::UnlockParameterControls() {
    for (QWidget* edit : {Edit2, Edit3, Edit4, Edit5, Edit6, Edit7, Edit8, Edit9, Edit10}) {
        edit->setEnabled(true);
    }
    Button1->setEnabled(true);
    Edit1->setEnabled(true);
    Button2->setEnabled(true);
    Button8->setEnabled(false);
    for (QWidget* list : {ComboBox1, ComboBox2, ComboBox3, ComboBox4, ComboBox5, ComboBox6}) {
        list->setEnabled(true);
    }
    Edit13->setEnabled(true);
    Edit14->setEnabled(true);
    Form2->UnlockControls();
    // A dependent edit whose list is off its trigger stays disabled, as locking left it.
    if (ComboBox3->currentIndex() == 2) {
        Edit15->setEnabled(true);
    }
    if (ComboBox5->currentIndex() == 1) {
        Edit16->setEnabled(true);
        Edit17->setEnabled(true);
    }
    if (ComboBox6->currentIndex() == 1) {
        Edit19->setEnabled(true);
    }
    if (ComboBox2->currentIndex() == 2) {
        Edit11->setEnabled(true);
    }
}

bool TForm1::CheckFields() {
    // An empty edit would leave the engine one argument short, and it would run on its
    // own defaults; a number it would misread would run another run than the one asked.
    // The edits are checked in the command line's order.
    for (const ParameterInfo& info : parameter_table()) {
        auto* edit = qobject_cast<QLineEdit*>(ParameterField(info.name));
        if (edit == nullptr) {
            continue;
        }
        const QString message = ParameterFieldMessage(info, edit->text());
        if (!message.isEmpty()) {
            StatusLine->setText(message);
            Services->ShowMessage(this, message, MessageKind::kWarning);
            edit->setFocus();
            return false;
        }
    }
    const QString message = Form2->CheckMessage();
    if (!message.isEmpty()) {
        StatusLine->setText(message);
        Services->ShowMessage(this, message, MessageKind::kWarning);
        Button9Click();
        Form2->Edit20->setFocus();
        return false;
    }
    return true;
}

void TForm1::ConnectSession() {
    connect(&Session, &RunSession::StatusChanged, StatusLine, &QLabel::setText);
    connect(&Session, &RunSession::PageChanged, this,
            [this](RunSession::PageShow show, const QUrl& page) {
                switch (show) {
                    case RunSession::PageShow::kPlaceholder:
                        CppWebBrowser1->ShowHtml(PlaceholderPageText(0));
                        break;
                    case RunSession::PageShow::kFollow:
                        CppWebBrowser1->Navigate(page);
                        break;
                    case RunSession::PageShow::kFromTop:
                        CppWebBrowser1->NavigateFromTop(page);
                        break;
                }
            });
    // After a run that ended well the window's state does not change: the user stops a
    // finished run as a running one. A failed run is reported and the window is ready.
    connect(&Session, &RunSession::Ended, this,
            [this](RunSession::EndKind kind, const QString& message) {
                switch (kind) {
                    case RunSession::EndKind::kFinished:
                        break;
                    case RunSession::EndKind::kFailed:
                        UnlockParameterControls();
                        Services->ShowMessage(this, message, MessageKind::kCritical);
                        break;
                    case RunSession::EndKind::kStopped:
                        UnlockParameterControls();
                        break;
                    case RunSession::EndKind::kFollowingAnother:
                        Services->ShowMessage(this, message, MessageKind::kWarning);
                        break;
                }
            });
}

int TForm1::LaunchEngine() {
    const QString engine_path = ResolveEnginePath(GetEngineDir(), EngineFallbackDir);
    // The texts as the engine gets them: an empty one leaves it an argument short.
    // The options, when any is on, before the picture.
    const QStringList arguments =
        OptionTexts() +
        SplitCommandLine(BuildCommandLine(engine_path, BuildArgumentString(ArgumentTexts())))
            .mid(1);
    return Session.Start(engine_path, arguments, GetWorkDir(), ChosenPriority()) == 0 ? 0 : -1;
}

bool TForm1::AttachEngine() {
    if (!Session.Attach(GetWorkDir())) {
        return false;
    }
    // The locked fields show what the engine runs with, not the window's values.
    ShowArgumentTexts(Session.arguments());
    ShowOptionTexts(Session.option_texts());
    LockParameterControls();
    return true;
}

int TForm1::StopEngine() {
    if (Session.Stop(RunSession::AfterStop::kLeavePage)) {
        Button8->setEnabled(true);
        Button2->setEnabled(true);
    }
    return 0;
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (Session.Running()) {
        switch (Services->AskStopOnClose(this)) {
            case CloseChoice::kStopEngine:
                StopEngine();
                break;
            case CloseChoice::kLeaveRunning:
                break;
            case CloseChoice::kCancel:
                event->ignore();
                return;
        }
    }
    QWidget::closeEvent(event);
}

void TForm1::ShowNamedPicture() {
    const QString name = Edit1->text();
    const QString path = PicturePath();
    QImage picture;
    if (!path.isEmpty() && QFileInfo(path).isFile() && picture.load(path)) {
        Image1->setPixmap(QPixmap::fromImage(picture));
        setWindowTitle(QStringLiteral("Visualizar Gr\u00e1ficos - (") + name + QLatin1Char(')'));
        PictureSize = picture.size();
    } else {
        Image1->clear();
        setWindowTitle(QStringLiteral("Brilox de Imagenes"));
        PictureSize = QSize();
    }
    UpdateToleranceToolTip();
}

void TForm1::UpdateToleranceToolTip() {
    const QString tip = ToleranceToolTip(Edit4->text(), PictureSize);
    Edit4->setToolTip(tip);
    Label4->setToolTip(tip);
}

void TForm1::Button1Click() {
    const QString path =
        Services->ExecuteOpenPictureDialog(this, PictureFolder(Edit1->text(), GetWorkDir()));
    if (path.isEmpty()) {
        return;  // the page and the folder stay as they were
    }
    QImage picture;
    if (!picture.load(path)) {
        Services->ShowMessage(this, QStringLiteral("No es posible cargar el archivo"),
                              MessageKind::kWarning);
        return;
    }
    Edit1->setText(path);
    StatusLine->clear();
    // An engine at work in the picture's folder, or in a results folder of the picture's
    // beside it, is followed, and an unfinished run of the picture there is shown with its
    // values, to be continued; otherwise the empty page is shown, and the folder's own
    // page is left as its run wrote it.
    const QStringList folders = RunFoldersOf(path);
    for (const QString& folder : folders) {
        WorkDir = folder;
        if (AttachEngine()) {
            return;
        }
    }
    for (const QString& folder : folders) {
        const std::optional<SavedRunSummary> saved = ReadSavedRun(folder);
        if (saved && SamePictureFile(folder, saved->arguments.value(0), path)) {
            WorkDir = folder;
            ShowArgumentTexts(saved->arguments);
            ShowOptionTexts(saved->options);
            Edit1->setText(path);
            Session.ShowEndedRun(WorkDir);
            return;
        }
    }
    WorkDir = folders.first();
    CppWebBrowser1->ShowHtml(PlaceholderPageText(0));
}

void TForm1::Button2Click() {
    if (!CheckFields()) {
        return;
    }
    // Once for the working directory, once more for a results folder chosen instead: in
    // either, a new run would take the place of an unfinished one, which is offered first.
    for (int look = 0; look < 2; ++look) {
        if (AttachEngine()) {
            Services->ShowMessage(this,
                                  QStringLiteral("Ya hay un motor en marcha en esta carpeta "
                                                 "(proceso %1): se muestra su p\u00e1gina. "
                                                 "Det\u00e9ngalo antes de empezar otro.")
                                      .arg(Session.process().pid()),
                                  MessageKind::kWarning);
            return;
        }
        if (const std::optional<SavedRunSummary> saved = ReadSavedRun(GetWorkDir())) {
            switch (Services->AskContinueRun(this, SavedRunStatus(*saved))) {
                case SavedRunChoice::kContinue:
                    ContinueEngine(*saved);
                    return;
                case SavedRunChoice::kStartAnew:
                    break;
                case SavedRunChoice::kCancel:
                    return;
            }
        }
        if (look == 1 || RunFolderRefusal(GetWorkDir(), PicturePath()).isEmpty()) {
            break;
        }
        if (!ChooseRunFolder()) {
            return;
        }
    }
    LockParameterControls();
    if (LaunchEngine() != 0) {
        UnlockParameterControls();
    }
}

void TForm1::ContinueEngine(const SavedRunSummary& saved) {
    // The fields show the values the run goes on with.
    ShowArgumentTexts(saved.arguments);
    ShowOptionTexts(saved.options);
    LockParameterControls();
    if (Session.Continue(ResolveEnginePath(GetEngineDir(), EngineFallbackDir), GetWorkDir(),
                         ChosenPriority(), saved) != 0) {
        UnlockParameterControls();
    }
}

QString TForm1::PicturePath() const {
    return PicturePathIn(GetWorkDir(), Edit1->text());
}

EnginePriority TForm1::ChosenPriority() const {
    return ComboBox4->currentIndex() == 0 ? EnginePriority::kLow : EnginePriority::kNormal;
}

bool TForm1::ChooseRunFolder() {
    const QString picture = PicturePath();
    const QString refusal = RunFolderRefusal(GetWorkDir(), picture);
    const QString offered = OfferedResultsFolder(picture);
    QString folder;
    switch (Services->AskRunFolder(this, refusal, offered)) {
        case RunFolderChoice::kOffered:
            folder = offered;
            break;
        case RunFolderChoice::kOther:
            folder = Services->ExecuteFolderDialog(this, DirectoryOfPath(picture));
            if (folder.isEmpty()) {
                StatusLine->setText(refusal);
                return false;
            }
            folder = DirectoryWithSeparator(QDir::cleanPath(folder));
            break;
        case RunFolderChoice::kCancel:
            StatusLine->setText(refusal);
            return false;
    }
    const QString refused_there = RunFolderRefusal(folder, picture);
    if (!refused_there.isEmpty()) {
        StatusLine->setText(refused_there);
        Services->ShowMessage(this, refused_there, MessageKind::kWarning);
        return false;
    }
    if (!QDir().mkpath(folder)) {
        const QString message = QStringLiteral("No es posible crear la carpeta ") + folder;
        StatusLine->setText(message);
        Services->ShowMessage(this, message, MessageKind::kCritical);
        return false;
    }
    // The engine reads the picture from its own folder, by its whole path.
    Edit1->setText(picture);
    WorkDir = folder;
    return true;
}

void TForm1::Button3Click() {
    if (!Session.Running()) {
        StatusLine->clear();
    }
    StopEngine();
    UnlockParameterControls();
    CppWebBrowser1->ShowHtml(PlaceholderPageText(0));
}

void TForm1::Button4Click() {
    CppWebBrowser1->Navigate(PageUrl(GetWorkDir()));
}

void TForm1::Button5Click() {
    Services->OpenExternally(this, PageUrl(GetWorkDir()));
}

void TForm1::Button9Click() {
    Form2->show();
    Form2->raise();
    Form2->activateWindow();
}

void TForm1::Button8Click() {
    if (Session.Stop(RunSession::AfterStop::kShowLastPage)) {
        Button8->setEnabled(true);
        Button2->setEnabled(true);
    }
    UnlockParameterControls();
}
