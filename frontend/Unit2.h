// The window of the restoration options: the engine's opt-in options (run_options.h), off
// by default, in a group of their own apart from the main window's written controls. Its
// controls hold the values as the main window's fields do: Ejecutar reads them, and they
// show the options of a run the main window attaches to or continues. Closing the window
// keeps the values.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QString>
#include <QStringList>

class TForm2 : public QDialog {
    Q_OBJECT

  public:
    explicit TForm2(QWidget* parent = nullptr);

    // The options as the engine's arguments before the picture (run_option_texts): empty
    // while every option is off. The probability's text as the engine reads it ("0,5"
    // gives 0.5); a text that does not read goes unchanged, as CheckFields refuses it.
    QStringList OptionTexts() const;
    // Shows the options of an engine's arguments before the picture: every option the
    // texts do not name goes back to its default. False, changing nothing, for texts the
    // engine would refuse.
    bool ShowOptionTexts(const QStringList& texts);
    // The message that names the probability's field when it does not hold one; empty
    // when it does.
    QString CheckMessage() const;
    // Whether any option differs from its default.
    bool AnyOption() const;

    // The controls are greyed while a run goes on, as the main window's are.
    void LockControls();
    void UnlockControls();

    QGroupBox* GroupBox7;
    QCheckBox* CheckBox1;  // "Modelo completo"
    QLabel* Label21;
    QComboBox* ComboBox7;  // the restriction
    QLabel* Label22;
    QComboBox* ComboBox8;  // where the search starts
    QLabel* Label23;
    QLineEdit* Edit20;  // the local search's probability
    QLabel* Label24;
    QPushButton* Button10;  // "Cerrar"

  signals:
    // An option was changed by the user or shown from a run.
    void OptionsChanged();
};
