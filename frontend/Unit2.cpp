// The window of the restoration options; see Unit2.h.
#include "Unit2.h"

#include <QLocale>

#include <algorithm>
#include <string>
#include <vector>

#include "field_number.h"
#include "run_options.h"

namespace {

// The probability's field read as a parameter of the engine's kind: a real in [0, 1].
const ParameterInfo& ProbabilityInfo() {
    static const ParameterInfo info = {"p_busqueda_local",
                                       "B\u00fasqueda local",
                                       ParameterType::real,
                                       0,
                                       0,
                                       1,
                                       0,
                                       "0",
                                       nullptr,
                                       nullptr};
    return info;
}

QFont OptionsFont(bool bold) {
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Arial"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("Arimo")});
    font.setPointSize(8);
    font.setStyleHint(QFont::SansSerif);
    font.setBold(bold);
    return font;
}

template <typename Widget>
Widget* Place(Widget* widget, const char* name, QRect place) {
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(place);
    widget->setFont(OptionsFont(false));
    return widget;
}

// The lists' items, in the order of the engine's choices.
const Restriction kRestrictions[] = {Restriction::laplacian, Restriction::total_variation};
const StartKind kStarts[] = {StartKind::random, StartKind::reference, StartKind::filters};

}  // namespace

TForm2::TForm2(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Opciones de restauraci\u00f3n"));
    setFont(OptionsFont(false));
    GroupBox7 = Place(new QGroupBox(QStringLiteral("Opciones de restauraci\u00f3n"), this),
                      "GroupBox7", {8, 8, 265, 145});
    GroupBox7->setFont(OptionsFont(true));
    CheckBox1 = Place(new QCheckBox(QStringLiteral("Modelo completo"), GroupBox7), "CheckBox1",
                      {8, 20, 249, 17});
    CheckBox1->setToolTip(
        QStringLiteral("La restricci\u00f3n de la funci\u00f3n de evaluaci\u00f3n con su "
                       "\u03bb y el desenfoque de la distorsi\u00f3n y de la comparaci\u00f3n "
                       "con su a, que sin \u00e9l no cambian nada"));
    Label21 = Place(new QLabel(QStringLiteral("Restricci\u00f3n"), GroupBox7), "Label21",
                    {8, 47, 80, 13});
    ComboBox7 = Place(new QComboBox(GroupBox7), "ComboBox7", {96, 44, 161, 21});
    ComboBox7->addItems({QStringLiteral("laplaciana"), QStringLiteral("variaci\u00f3n total")});
    Label22 = Place(new QLabel(QStringLiteral("Inicio"), GroupBox7), "Label22", {8, 71, 80, 13});
    ComboBox8 = Place(new QComboBox(GroupBox7), "ComboBox8", {96, 68, 161, 21});
    ComboBox8->addItems({QStringLiteral("al azar"), QStringLiteral("la referencia"),
                         QStringLiteral("la referencia y sus filtros")});
    Label23 = Place(new QLabel(QStringLiteral("B\u00fasqueda local"), GroupBox7), "Label23",
                    {8, 95, 80, 13});
    Edit20 = Place(new QLineEdit(QStringLiteral("0"), GroupBox7), "Edit20", {96, 92, 41, 21});
    Label24 =
        Place(new QLabel(QStringLiteral("probabilidad"), GroupBox7), "Label24", {144, 95, 113, 13});
    Label24->setFont(OptionsFont(false));
    Label24->setToolTip(QStringLiteral("Por cromosoma y generaci\u00f3n, como las mutaciones"));
    Button10 =
        Place(new QPushButton(QStringLiteral("Cerrar"), this), "Button10", {198, 160, 75, 25});
    setFixedSize(281, 193);

    connect(Button10, &QPushButton::clicked, this, &QDialog::hide);
    connect(CheckBox1, &QCheckBox::toggled, this, &TForm2::OptionsChanged);
    connect(ComboBox7, &QComboBox::currentIndexChanged, this, &TForm2::OptionsChanged);
    connect(ComboBox8, &QComboBox::currentIndexChanged, this, &TForm2::OptionsChanged);
    connect(Edit20, &QLineEdit::textChanged, this, &TForm2::OptionsChanged);
}

QStringList TForm2::OptionTexts() const {
    RunOptions options;
    options.full_model = CheckBox1->isChecked();
    options.restriction = kRestrictions[std::max(0, ComboBox7->currentIndex())];
    options.start = kStarts[std::max(0, ComboBox8->currentIndex())];
    QStringList texts;
    const FieldReading reading = ReadParameterField(ProbabilityInfo(), Edit20->text());
    if (reading.outcome == FieldReading::Outcome::kNumber) {
        options.p_local_search = reading.plain.toDouble();
    }
    for (const std::string& text : run_option_texts(options)) {
        texts.append(QString::fromStdString(text));
    }
    if (reading.outcome != FieldReading::Outcome::kNumber) {
        texts.append(QStringLiteral("--busqueda-local=") + Edit20->text());
    }
    return texts;
}

bool TForm2::ShowOptionTexts(const QStringList& texts) {
    std::vector<std::string> args = {"tarnix"};
    for (const QString& text : texts) {
        args.push_back(text.toStdString());
    }
    args.push_back("imagen");  // where the options end
    std::vector<const char*> argv;
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
    }
    RunOptions options;
    std::string error;
    if (parse_run_options(static_cast<int>(argv.size()), argv.data(), options, error) !=
        static_cast<int>(argv.size()) - 1) {
        return false;
    }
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

bool TForm2::AnyOption() const {
    return !OptionTexts().isEmpty();
}

void TForm2::LockControls() {
    for (QWidget* control : {static_cast<QWidget*>(CheckBox1), static_cast<QWidget*>(ComboBox7),
                             static_cast<QWidget*>(ComboBox8), static_cast<QWidget*>(Edit20)}) {
        control->setEnabled(false);
    }
}

void TForm2::UnlockControls() {
    for (QWidget* control : {static_cast<QWidget*>(CheckBox1), static_cast<QWidget*>(ComboBox7),
                             static_cast<QWidget*>(ComboBox8), static_cast<QWidget*>(Edit20)}) {
        control->setEnabled(true);
    }
}
