// The window of the restoration options; see Unit2.h.
#include "Unit2.h"

#include <QLocale>

#include <algorithm>
#include <string>
#include <vector>

#include "field_number.h"
#include "parameters/run_options.h"

namespace {

// The probability's field read as a parameter of the engine's kind: a real in [0, 1].
const ParameterInfo& ProbabilityInfo() {
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid. OptionTexts and CheckMessage both read the field through it and so judge a text by
    // the same limits.
    static const ParameterInfo info = {"p_busqueda_local",
                                       "B\u00fasqueda local",
                                       ParameterType::real,
                                       0,
                                       0,
                                       1,
                                       0,
                                       "0",
                                       0,
                                       nullptr,
                                       nullptr};
    return info;
}

// The font of `base` (the main window's), bold or not.
QFont Styled(const QFont& base, bool bold) {
    QFont font = base;
    // Set even when `bold` is false: a weight set explicitly on a widget's font wins over its
    // parent's, which keeps the controls inside the bold group box plain.
    font.setBold(bold);
    return font;
}

// Returns the widget in its own type, so the constructor can create, place and store it in one
// statement. The rectangle is relative to the widget's parent: the dialog, or the group box for
// the controls inside it.
template <typename Widget>
Widget* Place(Widget* widget, const char* name, QRect place, const QFont& font) {
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(place);
    widget->setFont(font);
    return widget;
}

// The lists' items, in the order of the engine's choices.
const Restriction kRestrictions[] = {Restriction::laplacian, Restriction::total_variation};
// The position here is the index in ComboBox8, as kRestrictions' is in ComboBox7. A new choice has
// to go in the same place in the array and in the constructor's addItems, and the loop limits 2
// and 3 in ShowOptionTexts have to follow.
const StartKind kStarts[] = {StartKind::random, StartKind::reference, StartKind::filters};

}  // namespace

TForm2::TForm2(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Opciones de restauraci\u00f3n"));
    // The main window's face and size, as its own controls have them.
    const QFont plain = Styled(parent != nullptr ? parent->font() : font(), false);
    setFont(plain);
    GroupBox7 = Place(new QGroupBox(QStringLiteral("Opciones de restauraci\u00f3n"), this),
                      "GroupBox7", {8, 8, 265, 145}, plain);
    // Only the group's title is meant to be bold, so this replaces the plain font Place has just
    // given it.
    GroupBox7->setFont(Styled(plain, true));
    CheckBox1 = Place(new QCheckBox(QStringLiteral("Modelo completo"), GroupBox7), "CheckBox1",
                      {8, 20, 249, 17}, plain);
    CheckBox1->setToolTip(
        QStringLiteral("La restricci\u00f3n de la funci\u00f3n de evaluaci\u00f3n con su "
                       "\u03bb y el desenfoque de la distorsi\u00f3n y de la comparaci\u00f3n "
                       "con su a, que sin \u00e9l no cambian nada"));
    Label21 = Place(new QLabel(QStringLiteral("Restricci\u00f3n"), GroupBox7), "Label21",
                    {8, 47, 80, 13}, plain);
    ComboBox7 = Place(new QComboBox(GroupBox7), "ComboBox7", {96, 44, 161, 21}, plain);
    ComboBox7->addItems({QStringLiteral("laplaciana"), QStringLiteral("variaci\u00f3n total")});
    Label22 =
        Place(new QLabel(QStringLiteral("Inicio"), GroupBox7), "Label22", {8, 71, 80, 13}, plain);
    ComboBox8 = Place(new QComboBox(GroupBox7), "ComboBox8", {96, 68, 161, 21}, plain);
    ComboBox8->addItems({QStringLiteral("al azar"), QStringLiteral("la referencia"),
                         QStringLiteral("la referencia y sus filtros")});
    Label23 = Place(new QLabel(QStringLiteral("B\u00fasqueda local"), GroupBox7), "Label23",
                    {8, 95, 80, 13}, plain);
    Edit20 =
        Place(new QLineEdit(QStringLiteral("0"), GroupBox7), "Edit20", {96, 92, 41, 21}, plain);
    Label24 = Place(new QLabel(QStringLiteral("probabilidad"), GroupBox7), "Label24",
                    {144, 95, 113, 13}, plain);
    Label24->setToolTip(QStringLiteral("Por cromosoma y generaci\u00f3n, como las mutaciones"));
    Button10 = Place(new QPushButton(QStringLiteral("Cerrar"), this), "Button10",
                     {198, 160, 75, 25}, plain);
    // Leaves a margin of 8 around the contents: 8 + 265 + 8 = 281 across, and 160 + 25 + 8 = 193
    // down to below the button.
    setFixedSize(281, 193);

    // Connected once the lists are filled, because the first item added to an empty list moves its
    // index from -1 to 0 and would already announce a change. Hiding the dialog leaves the
    // controls and their values alive.
    connect(Button10, &QPushButton::clicked, this, &QDialog::hide);
    connect(CheckBox1, &QCheckBox::toggled, this, &TForm2::OptionsChanged);
    connect(ComboBox7, &QComboBox::currentIndexChanged, this, &TForm2::OptionsChanged);
    connect(ComboBox8, &QComboBox::currentIndexChanged, this, &TForm2::OptionsChanged);
    connect(Edit20, &QLineEdit::textChanged, this, &TForm2::OptionsChanged);
}

QStringList TForm2::OptionTexts() const {
    RunOptions options;
    options.full_model = CheckBox1->isChecked();
    // With no item selected the index is -1; the first choice then stands in, and the array is not
    // read out of bounds.
    options.restriction = kRestrictions[std::max(0, ComboBox7->currentIndex())];
    options.start = kStarts[std::max(0, ComboBox8->currentIndex())];
    QStringList texts;
    for (const std::string& text : run_option_texts(options)) {
        texts.append(QString::fromStdString(text));
    }
    // The probability last, as run_option_texts puts it, as the plain number the field
    // reads as ("0,1" gives 0.1), as the main window's fields give theirs.
    const FieldReading reading = ReadParameterField(ProbabilityInfo(), Edit20->text());
    if (reading.outcome != FieldReading::Outcome::kNumber) {
        // The raw text is passed on, so "abc" gives "--busqueda-local=abc" and is not mistaken for
        // an option left off.
        texts.append(QStringLiteral("--busqueda-local=") + Edit20->text());
    } else if (reading.plain.toDouble() != 0) {
        // A zero adds no argument, however it was written, so a field at its default leaves the
        // list as it was.
        texts.append(QStringLiteral("--busqueda-local=") + reading.plain);
    }
    return texts;
}

bool TForm2::ShowOptionTexts(const QStringList& texts) {
    std::vector<std::string> args = {"tarnix"};
    for (const QString& text : texts) {
        args.push_back(text.toStdString());
    }
    args.push_back("imagen");  // where the options end
    // The pointers are taken only when `args` is complete: a later push_back could move the
    // strings and leave them dangling.
    std::vector<const char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
    }
    RunOptions options;
    std::string error;
    // Parsing has to stop exactly at "imagen", the last entry. With two option texts there are
    // four entries, so only 3 is accepted. The result goes to a local, and no control has been
    // touched when this fails.
    if (parse_run_options(static_cast<int>(argv.size()), argv.data(), options, error) !=
        static_cast<int>(argv.size()) - 1) {
        return false;
    }
    // From here each control that really changes emits OptionsChanged by itself, so a listener may
    // be called several times and see some controls still with their old values.
    CheckBox1->setChecked(options.full_model);
    for (int i = 0; i < 2; ++i) {
        if (kRestrictions[i] == options.restriction) {
            ComboBox7->setCurrentIndex(i);
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (kStarts[i] == options.start) {
            ComboBox8->setCurrentIndex(i);
        }
    }
    // The default shows as the field's first text.
    Edit20->setText(options.p_local_search == 0 ? QStringLiteral("0")
                                                : QString::number(options.p_local_search, 'g',
                                                                  QLocale::FloatingPointShortest));
    return true;
}

QString TForm2::CheckMessage() const {
    return ParameterFieldMessage(ProbabilityInfo(), Edit20->text());
}

void TForm2::LockControls() {
    SetControlsEnabled(false);
}

void TForm2::UnlockControls() {
    SetControlsEnabled(true);
}

void TForm2::SetControlsEnabled(bool enabled) {
    // Button10 is left out, so the window can still be closed while its options are locked.
    const QList<QWidget*> controls = {CheckBox1, ComboBox7, ComboBox8, Edit20};
    for (QWidget* control : controls) {
        control->setEnabled(enabled);
    }
}
