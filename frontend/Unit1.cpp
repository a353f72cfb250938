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
#include <cassert>
#include <cstring>
#include <iterator>
#include <string>

#include "control_widths.h"
#include "field_number.h"
#include "help_text.h"
#include "launcher.h"
#include "parameters/parameter_table.h"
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
// The status line's least height, two lines of the 8-point face, and its distance below
// the page area. A long status (an engine found at work, hours left) wraps onto the
// second line; a longer one (a refusal that names many files) takes as many lines as it
// needs, over the foot of the page area, so it shows whole at the window's least size.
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

// The window's register of fields: where the field of each parameter of the table
// stands, and the window's own texts for it. Everything else comes from the parameter's
// row (parameter_table.h): the field's text at start, the range it accepts, whether it
// is a list and how many items the list has, the label's text where the window has none
// of its own; and from its dependent-field rule (run_session.h), when it shows. Within a
// container the fields are made in this order, each after its label. A row the register
// does not name gets a field all the same, in a group below the others.
struct FieldPlace {
    const char* parameter;
    const char* container;  // the object name of its group box or panel
    const char* control;    // the object name of its edit or list
    QRect place;
    QLineEdit* TForm1::*edit;  // the window's member for an edit, or null
    QComboBox* TForm1::*list;  // the window's member for a list, or null
    // The label beside the field; null: none (a list, or a label the window makes
    // itself, such as pop_size's two lines).
    const char* label;
    QLabel* TForm1::*label_member;
    QRect label_place;
    const char* label_text;   // the window's own short label ("a="); null: the row's label
    const char* captions[3];  // a list's items, in the order of the values
};

// clang-format off
const FieldPlace kFieldPlaces[] = {
    // parameter, container, control, place, the window's member (an edit's, a list's),
    // then the label's name, member, place and text, then a list's captions
    {"image_file", "GroupBox5", "Edit1", {8, 48, 105, 21}, &TForm1::Edit1, nullptr,
     nullptr, nullptr, {}, nullptr, {}},
    {"pop_size", "Panel1", "Edit2", {79, 10, 25, 21}, &TForm1::Edit2, nullptr,
     nullptr, nullptr, {}, nullptr, {}},
    {"distortion_mode", "GroupBox6", "ComboBox3", {8, 16, 185, 21}, nullptr, &TForm1::ComboBox3,
     nullptr, nullptr, {}, nullptr,
     {"No deformar", "Aplicar media de vecinos", "Aplicar desenfoque"}},
    {"distortion_const", "GroupBox6", "Edit15", {216, 16, 25, 21}, &TForm1::Edit15, nullptr,
     "Label15", &TForm1::Label15, {200, 19, 12, 13}, "a=", {}},
    {"noise_mode", "GroupBox6", "ComboBox5", {8, 40, 129, 21}, nullptr, &TForm1::ComboBox5,
     nullptr, nullptr, {}, nullptr,
     {"Sin ruido", "Ruido gaussiano"}},
    {"noise_variance", "GroupBox6", "Edit16", {160, 40, 33, 21}, &TForm1::Edit16, nullptr,
     "Label16", &TForm1::Label16, {144, 44, 12, 13}, "\u03c3=", {}},
    {"noise_mean", "GroupBox6", "Edit17", {216, 40, 25, 21}, &TForm1::Edit17, nullptr,
     "Label17", &TForm1::Label17, {200, 44, 12, 13}, "\u03bc=", {}},
    {"chrom_mode", "GroupBox2", "ComboBox1", {8, 16, 233, 21}, nullptr, &TForm1::ComboBox1,
     nullptr, nullptr, {}, nullptr,
     {"Cromosomas monocromo (blanco y negro)", "Cromosomas con 256 niveles de gris",
      "Cromosomas grises en todo el ciclo"}},
    {"compare_mode", "GroupBox2", "ComboBox2", {8, 40, 185, 21}, nullptr, &TForm1::ComboBox2,
     nullptr, nullptr, {}, nullptr,
     {"Comparar sin funci\u00f3n de distorsi\u00f3n", "Comparar aplicando media de vecinos",
      "Comparar aplicando desenfoque"}},
    {"compare_const", "GroupBox2", "Edit11", {216, 40, 25, 21}, &TForm1::Edit11, nullptr,
     "Label18", &TForm1::Label18, {200, 43, 12, 13}, "a=", {}},
    {"eval_function", "GroupBox2", "ComboBox6", {8, 64, 185, 21}, nullptr, &TForm1::ComboBox6,
     nullptr, nullptr, {}, nullptr,
     {"f. eval: error cuadr\u00e1tico medio", "f. eval: error c.m. + restric. Laplaciana"}},
    {"laplace_lambda", "GroupBox2", "Edit19", {216, 64, 25, 21}, &TForm1::Edit19, nullptr,
     "Label20", &TForm1::Label20, {200, 68, 11, 13}, "\u03bb=", {}},
    {"max_iter", "GroupBox1", "Edit3", {88, 19, 41, 21}, &TForm1::Edit3, nullptr,
     "Label3", &TForm1::Label3, {8, 23, 78, 13}, nullptr, {}},
    {"tolerated_error", "GroupBox1", "Edit4", {200, 19, 41, 21}, &TForm1::Edit4, nullptr,
     "Label4", &TForm1::Label4, {136, 23, 63, 13}, nullptr, {}},
    {"p_cross0", "GroupBox3", "Edit8", {152, 32, 41, 21}, &TForm1::Edit8, nullptr,
     "Label6", &TForm1::Label6, {48, 40, 92, 13}, nullptr, {}},
    {"p_cross1", "GroupBox3", "Edit5", {152, 56, 41, 21}, &TForm1::Edit5, nullptr,
     "Label7", &TForm1::Label7, {48, 64, 92, 13}, nullptr, {}},
    {"p_cross2", "GroupBox3", "Edit6", {152, 80, 41, 21}, &TForm1::Edit6, nullptr,
     "Label8", &TForm1::Label8, {24, 88, 119, 13}, nullptr, {}},
    {"arith_const", "GroupBox3", "Edit13", {200, 80, 41, 21}, &TForm1::Edit13, nullptr,
     nullptr, nullptr, {}, nullptr, {}},
    {"p_cross3", "GroupBox3", "Edit7", {152, 104, 41, 21}, &TForm1::Edit7, nullptr,
     "Label9", &TForm1::Label9, {8, 112, 134, 13}, nullptr, {}},
    {"p_mut0", "GroupBox4", "Edit9", {152, 32, 41, 21}, &TForm1::Edit9, nullptr,
     "Label11", &TForm1::Label11, {56, 40, 87, 13}, nullptr, {}},
    {"p_mut1", "GroupBox4", "Edit10", {152, 56, 41, 21}, &TForm1::Edit10, nullptr,
     "Label12", &TForm1::Label12, {40, 64, 102, 13}, nullptr, {}},
    {"mut_exponent", "GroupBox4", "Edit14", {200, 56, 41, 21}, &TForm1::Edit14, nullptr,
     nullptr, nullptr, {}, nullptr, {}},
};
// clang-format on

const FieldPlace* PlaceOf(const ParameterInfo& info) {
    for (const FieldPlace& at : kFieldPlaces) {
        if (std::strcmp(at.parameter, info.name) == 0) {
            return &at;
        }
    }
    return nullptr;
}

// The items of the list of `info`: as many as the values the engine tells apart, each
// with the window's caption where it has one (`at` may be null) and its value otherwise.
QStringList ListItems(const ParameterInfo& info, const FieldPlace* at) {
    QStringList items;
    for (int value = 0; value < info.choices; ++value) {
        const bool captioned = at != nullptr && value < static_cast<int>(std::size(at->captions));
        const char* caption = captioned ? at->captions[value] : nullptr;
        items.append(caption != nullptr ? QString::fromUtf8(caption) : QString::number(value));
    }
    return items;
}

// The item a list selects at start: the one its row's first text names.
int FirstItem(const ParameterInfo& info) {
    return QString::fromUtf8(info.field_text).toInt();
}

// The fields the register does not place: one row each, the label left, the field right.
constexpr int kUnplacedTop = 632;
constexpr int kUnplacedRow = 24;

QRect UnplacedGroup(int fields) {
    return {8, kUnplacedTop, 249, 20 + kUnplacedRow * fields};
}

}  // namespace

TForm1::TForm1(QWidget* parent, std::span<const ParameterInfo> rows)
    : QWidget(parent), Rows(rows), Services(new QtDesktopServices) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Brilox de Imagenes"));
    setFont(DefaultFont());
    setAutoFillBackground(true);
    CreateControls();
    SetTabOrder();
    ConnectHandlers();
    ConnectSession();
    move(176, 84);
    resize(ClientWidth, ClientHeight);
    // Every control stays within reach: the window is never smaller than its design.
    setMinimumSize(ClientWidth, ClientHeight);

    EngineDir = DirectoryWithSeparator(QDir::currentPath());
    WorkDir = EngineDir;
    EngineFallbackDir = QCoreApplication::applicationDirPath();
    UpdateToleranceToolTip();
    ShowOptionsState();
    // The folder's run: the engine at work there, or the page of the last one, with its
    // values when it can be continued.
    const OpenedRun opened = Session.OpenFolder(WorkDir);
    if (opened.kind == OpenedRun::Kind::kFollowing) {
        ShowFollowedEngine();
    } else if (opened.saved) {
        ShowArgumentTexts(opened.saved->arguments);
        ShowOptionTexts(opened.saved->options);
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
    CreateFields(GroupBox5);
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
    CreateFields(Panel1);

    GroupBox6 = MakeGroupBox(this, "GroupBox6", QStringLiteral("Distorsion imagen original"),
                             {8, 208, 249, 65});
    CreateFields(GroupBox6);

    GroupBox2 =
        MakeGroupBox(this, "GroupBox2", QStringLiteral("Modo operaci\u00f3n sobre comosomas"),
                     {8, 272, 249, 89});
    CreateFields(GroupBox2);

    GroupBox1 =
        MakeGroupBox(this, "GroupBox1", QStringLiteral("Condiciones de Parada"), {8, 360, 249, 49});
    CreateFields(GroupBox1);

    GroupBox3 =
        MakeGroupBox(this, "GroupBox3", QStringLiteral("Opciones de Cruce"), {8, 408, 249, 137});
    Label5 = MakeLabel(GroupBox3, "Label5", QStringLiteral("Probabilidades"), {120, 16, 75, 13});
    Label5->setFont(StyledFont(false, true));
    Label13 = MakeLabel(GroupBox3, "Label13", QStringLiteral("Const."), {200, 64, 36, 13});
    Label13->setFont(StyledFont(false, true));
    CreateFields(GroupBox3);

    GroupBox4 = MakeGroupBox(this, "GroupBox4", QStringLiteral("Opciones de Mutaci\u00f3n"),
                             {8, 544, 249, 89});
    Label10 = MakeLabel(GroupBox4, "Label10", QStringLiteral("Probabilidades"), {120, 16, 75, 13});
    Label10->setFont(StyledFont(false, true));
    Label14 = MakeLabel(GroupBox4, "Label14", QStringLiteral("Const."), {200, 40, 36, 13});
    Label14->setFont(StyledFont(false, true));
    CreateFields(GroupBox4);
    CreateUnplacedFields();

    CppWebBrowser1 =
        Place(new TCppWebBrowser(this), "CppWebBrowser1", kBrowserLeft, kBrowserTop, 521, 553);
    Button4 = MakeButton(this, "Button4", QStringLiteral("Refresco"), {665, 2, 57, 20});
    Button5 = MakeButton(this, "Button5", QStringLiteral("Explorar"), {723, 2, 57, 20});
    StatusLine = MakeLabel(this, "StatusLine", QString(),
                           {kBrowserLeft, ClientHeight - kStatusHeight - 2, 517, kStatusHeight});
    StatusLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    StatusLine->setWordWrap(true);
    StatusLine->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    FitControlsToTexts();

    // Every dependent field starts hidden and disabled: its list selects index 0.
    for (const DependentFields& rule : DependentFieldRules()) {
        ShowDependentFields(rule.list);
    }
}

void TForm1::CreateFields(QWidget* container) {
    for (const ParameterInfo& info : Rows) {
        const FieldPlace* at = PlaceOf(info);
        if (at == nullptr || container->objectName() != QLatin1String(at->container)) {
            continue;
        }
        if (at->label != nullptr) {
            QLabel* label = MakeLabel(
                container, at->label,
                QString::fromUtf8(at->label_text != nullptr ? at->label_text : info.label),
                at->label_place);
            this->*at->label_member = label;
            FieldLabels.insert(info.name, label);
        }
        // The register names the member of the kind the row asks for.
        assert((info.choices > 0) == (at->list != nullptr));
        if (info.choices > 0) {
            QComboBox* list = MakeComboBox(container, at->control, ListItems(info, at), at->place);
            list->setCurrentIndex(FirstItem(info));
            this->*at->list = list;
            Fields.insert(info.name, list);
        } else {
            QLineEdit* edit =
                MakeEdit(container, at->control, QString::fromUtf8(info.field_text), at->place);
            this->*at->edit = edit;
            Fields.insert(info.name, edit);
        }
    }
}

void TForm1::CreateUnplacedFields() {
    QList<const ParameterInfo*> unplaced;
    for (const ParameterInfo& info : Rows) {
        if (PlaceOf(info) == nullptr) {
            unplaced.append(&info);
        }
    }
    if (unplaced.isEmpty()) {
        return;
    }
    const QRect group = UnplacedGroup(static_cast<int>(unplaced.size()));
    GroupBox8 = MakeGroupBox(this, "GroupBox8", QStringLiteral("Otros par\u00e1metros"), group);
    int top = 16;
    for (const ParameterInfo* info : unplaced) {
        const QByteArray name(info->name);
        QLabel* label = MakeLabel(GroupBox8, ("Label_" + name).constData(),
                                  QString::fromUtf8(info->label), {8, top + 3, 140, 13});
        FieldLabels.insert(name, label);
        const QRect place = {152, top, 89, 21};
        QWidget* field = nullptr;
        if (info->choices > 0) {
            auto* list = MakeComboBox(GroupBox8, ("ComboBox_" + name).constData(),
                                      ListItems(*info, nullptr), place);
            list->setCurrentIndex(FirstItem(*info));
            field = list;
        } else {
            field = MakeEdit(GroupBox8, ("Edit_" + name).constData(),
                             QString::fromUtf8(info->field_text), place);
        }
        Fields.insert(name, field);
        top += kUnplacedRow;
    }
    // The group starts on the last row of the one above, as the groups do, and the window
    // grows by the rest of it.
    ClientHeight = kDesignClientHeight + group.height() - 1;
}

void TForm1::FitControlsToTexts() {
    // The containers' own controls first; a container that must widen is then one more
    // control that grows in the window's left column.
    QHash<const QWidget*, int> container_widths;
    QList<QWidget*> containers = {GroupBox5, Panel1,    GroupBox6, GroupBox2,
                                  GroupBox1, GroupBox3, GroupBox4};
    if (GroupBox8 != nullptr) {
        containers.append(GroupBox8);
    }
    // The iteration limit's field holds the largest limit whole.
    const QHash<const QWidget*, int> needed = {
        {Edit3, NeededEditWidth(Edit3, QLatin1String(kWidestLimit))}};
    for (QWidget* container : containers) {
        const int width = FitAndPlace(PlacedChildren(container), container->width(), needed);
        container_widths.insert(container, std::max(width, NeededWidth(container)));
    }
    QList<QWidget*> column = {GroupBox5, Button2,   ComboBox4, Button8,   Button3,   Button7,
                              Panel1,    GroupBox6, GroupBox2, GroupBox1, GroupBox3, GroupBox4};
    if (GroupBox8 != nullptr) {
        column.append(GroupBox8);
    }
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
    QList<QWidget*> order = {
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
    for (const ParameterInfo& info : Rows) {
        if (PlaceOf(info) == nullptr) {
            order.append(ParameterField(info.name));
        }
    }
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
    connect(Button7, &QPushButton::clicked, this, &TForm1::Button7Click);
    connect(Button8, &QPushButton::clicked, this, &TForm1::Button8Click);
    connect(Button9, &QPushButton::clicked, this, &TForm1::Button9Click);
    connect(Form2, &TForm2::OptionsChanged, this, &TForm1::ShowOptionsState);
    // A list with dependent fields shows and hides them as it changes.
    for (const DependentFields& rule : DependentFieldRules()) {
        if (auto* list = qobject_cast<QComboBox*>(ParameterField(rule.list))) {
            connect(list, &QComboBox::currentIndexChanged, this,
                    [this, name = rule.list] { ShowDependentFields(name); });
        }
    }
    connect(Edit1, &QLineEdit::textChanged, this, &TForm1::ShowNamedPicture);
    connect(Edit4, &QLineEdit::textChanged, this, &TForm1::UpdateToleranceToolTip);
}

void TForm1::SetDesktopServices(std::unique_ptr<DesktopServices> services) {
    Services = std::move(services);
}

QWidget* TForm1::ParameterField(const char* name) const {
    return Fields.value(QByteArray(name));
}

bool TForm1::DependentFieldsShown(const DependentFields& rule) const {
    return qobject_cast<const QComboBox*>(ParameterField(rule.list))->currentIndex() == rule.item;
}

void TForm1::ShowDependentFields(const char* list) {
    for (const DependentFields& rule : DependentFieldRules()) {
        if (std::strcmp(rule.list, list) != 0) {
            continue;
        }
        const bool shown = DependentFieldsShown(rule);
        for (const char* name : rule.fields) {
            if (name != nullptr) {
                ParameterField(name)->setEnabled(shown);
            }
        }
        for (const char* name : rule.fields) {
            if (name != nullptr) {
                ParameterField(name)->setVisible(shown);
            }
        }
        for (const char* name : rule.fields) {
            if (QLabel* label = FieldLabels.value(QByteArray(name)); label != nullptr) {
                label->setVisible(shown);
            }
        }
    }
}

QStringList TForm1::ArgumentTexts() const {
    // A text that does not read goes unchanged: Ejecutar refuses it first.
    QStringList texts;
    for (const ParameterInfo& info : Rows) {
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
    if (texts.size() != static_cast<qsizetype>(Rows.size())) {
        return false;
    }
    qsizetype i = 0;
    for (const ParameterInfo& info : Rows) {
        QWidget* field = ParameterField(info.name);
        if (auto* list = qobject_cast<QComboBox*>(field)) {
            list->setCurrentIndex(ListItemOfValue(texts[i], list->count()));
        } else {
            qobject_cast<QLineEdit*>(field)->setText(texts[i]);
        }
        ++i;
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
    const int status_width = std::max(0, width() - BrowserLeft - 8);
    const int status_height = std::max(kStatusHeight, StatusLine->heightForWidth(status_width));
    const int status_top = height() - status_height - 2;
    CppWebBrowser1->setGeometry(
        BrowserLeft, kBrowserTop, std::max(0, outer_width - 276 - (BrowserLeft - kBrowserLeft)),
        std::max(0, std::min(outer_height - 62, status_top - kStatusGap - kBrowserTop)));
    StatusLine->setGeometry(BrowserLeft, status_top, status_width, status_height);
}

bool TForm1::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest) {
        FormResize();
    }
    return handled;
}

void TForm1::LockParameterControls() {
    for (const ParameterInfo& info : Rows) {
        ParameterField(info.name)->setEnabled(false);
    }
    Button1->setEnabled(false);
    Button2->setEnabled(false);
    Button8->setEnabled(true);
    ComboBox4->setEnabled(false);
    Form2->LockControls();
}

void TForm1::UnlockParameterControls() {
    for (const ParameterInfo& info : Rows) {
        ParameterField(info.name)->setEnabled(FieldIdleEnabled(info));
    }
    Button1->setEnabled(true);
    Button2->setEnabled(true);
    Button8->setEnabled(false);
    ComboBox4->setEnabled(true);
    Form2->UnlockControls();
}

bool TForm1::FieldIdleEnabled(const ParameterInfo& info) const {
    // A dependent field whose list is off its item stays disabled, as locking left it.
    for (const DependentFields& rule : DependentFieldRules()) {
        for (const char* name : rule.fields) {
            if (name != nullptr && std::strcmp(name, info.name) == 0) {
                return DependentFieldsShown(rule);
            }
        }
    }
    return true;
}

bool TForm1::CheckFields() {
    // An empty edit would leave the engine one argument short, and it would run on its
    // own defaults; a number it would misread would run another run than the one asked.
    // The edits are checked in the command line's order.
    for (const ParameterInfo& info : Rows) {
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
    ShowFollowedEngine();
    return true;
}

void TForm1::ShowFollowedEngine() {
    // The locked fields show what the engine runs with, not the window's values.
    ShowArgumentTexts(Session.arguments());
    ShowOptionTexts(Session.option_texts());
    LockParameterControls();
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
    const OpenedRun opened = Session.OpenPicture(path);
    WorkDir = opened.folder;
    switch (opened.kind) {
        case OpenedRun::Kind::kFollowing:
            ShowFollowedEngine();
            break;
        case OpenedRun::Kind::kSavedRun:
            ShowArgumentTexts(opened.saved->arguments);
            ShowOptionTexts(opened.saved->options);
            Edit1->setText(path);
            break;
        case OpenedRun::Kind::kFree:
            break;
    }
}

void TForm1::Button2Click() {
    if (!CheckFields()) {
        return;
    }
    RunQuestions ask;
    ask.continue_run = [this](const QString& where) {
        return Services->AskContinueRun(this, where);
    };
    ask.run_folder = [this](const QString& refusal, const QString& offered) {
        return Services->AskRunFolder(this, refusal, offered);
    };
    ask.other_folder = [this](const QString& start) {
        return Services->ExecuteFolderDialog(this, start);
    };
    const RunPlan plan = Session.PlanRun(GetWorkDir(), PicturePath(), ask);
    WorkDir = plan.folder;
    if (!plan.picture.isEmpty()) {
        Edit1->setText(plan.picture);
    }
    switch (plan.kind) {
        case RunPlan::Kind::kFollowing:
            ShowFollowedEngine();
            break;
        case RunPlan::Kind::kContinue:
            ContinueEngine(*plan.saved);
            break;
        case RunPlan::Kind::kStart:
            LockParameterControls();
            if (LaunchEngine() != 0) {
                UnlockParameterControls();
            }
            break;
        case RunPlan::Kind::kNone:
            break;
    }
    if (!plan.message.isEmpty()) {
        Services->ShowMessage(this, plan.message, plan.message_kind);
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

void TForm1::Button7Click() {
    Services->ShowHelp(this, HelpText());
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
