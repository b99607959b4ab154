// The program's one window: three command buttons, two boxes of two
// read-only number fields, and the status panel docked to the bottom.
#ifndef ZELVIK_UI_UMAIN_H
#define ZELVIK_UI_UMAIN_H

#include <QWidget>
#include <array>

#include "reader/card_commands.h"
#include "ui/window_layout.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class Tfrm_Main : public QWidget, public zelvik::CardWindow {
  public:
    explicit Tfrm_Main(QWidget *parent = nullptr);

    // Controls, in creation order (later ones lie over earlier ones).
    QPushButton *btn2;
    QPushButton *btn3;
    QPushButton *btn6;
    QLabel *pnl_info;
    QGroupBox *grp1;
    QLabel *Label6;
    QLabel *Label1;
    QLineEdit *edt_X_Bin;
    QLineEdit *edt_X_HEX;
    QGroupBox *GroupBox1;
    QLabel *Label2;
    QLabel *Label3;
    QLineEdit *edt_D_bin;
    QLineEdit *edt_D_HEX;

    void btn2Click();  // open port
    void btn3Click();  // close port
    void btn6Click();  // read card number

    void SetStatusLine(const std::string &text) override;
    void SetNumberField(zelvik::NumberField field, const std::string &text) override;

  protected:
    void resizeEvent(QResizeEvent *event) override;

  private:
    void RunCommand(void (*command)(zelvik::CardWindow &));
    void DockPanel();

    std::array<QWidget *, zelvik::kControlCount> controls_{};  // in creation order
};

#endif
