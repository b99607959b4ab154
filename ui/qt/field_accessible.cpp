#include "field_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFontMetrics>
#include <QLineEdit>

namespace zelvik {
namespace {

// Qt's own line edit interface reports empty text attribute runs ((0,0),
// then (9,9) for a ten-digit number), and Orca splits the line at them and
// speaks the selection one digit short. The field's text has one style
// throughout: one run from the first character to the last, whatever
// offset is asked. The rest is what a read-only line edit offers: its text,
// its selection and its cursor.
class NumberFieldAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
  public:
    explicit NumberFieldAccessible(QLineEdit *edit)
        : QAccessibleWidget(edit, QAccessible::EditableText) {}

    QLineEdit *Edit() const { return static_cast<QLineEdit *>(widget()); }

    void *interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) {
            return static_cast<QAccessibleTextInterface *>(this);
        }
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) {
            return Edit()->text();
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = Edit()->isReadOnly();
        state.editable = !Edit()->isReadOnly();
        state.selectableText = true;
        return state;
    }

    // QAccessibleTextInterface
    QString attributes(int, int *start, int *end) const override {
        *start = 0;
        *end = characterCount();
        return QString();
    }
    void selection(int index, int *start, int *end) const override {
        *start = *end = 0;
        if (index == 0 && Edit()->hasSelectedText()) {
            *start = Edit()->selectionStart();
            *end = *start + static_cast<int>(Edit()->selectedText().size());
        }
    }
    int selectionCount() const override { return Edit()->hasSelectedText() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override {
        if (index == 0) {
            Edit()->deselect();
        }
    }
    void setSelection(int index, int start, int end) override {
        if (index == 0) {
            Edit()->setSelection(start, end - start);
        }
    }
    int cursorPosition() const override { return Edit()->cursorPosition(); }
    void setCursorPosition(int position) override { Edit()->setCursorPosition(position); }
    QString text(int start, int end) const override {
        return Edit()->text().mid(start, end - start);
    }
    int characterCount() const override { return static_cast<int>(Edit()->text().size()); }
    // Where the edit draws a character: its contents, its margin of two
    // pixels, then the advances of the characters before.
    QRect characterRect(int offset) const override {
        const QLineEdit *edit = Edit();
        const QFontMetrics metrics(edit->font());
        const QRect contents = edit->contentsRect().marginsRemoved(edit->textMargins());
        const int left = contents.left() + 2 + metrics.horizontalAdvance(edit->text().left(offset));
        const int width = metrics.horizontalAdvance(edit->text().mid(offset, 1));
        const int top = contents.top() + (contents.height() - metrics.height()) / 2;
        return QRect(edit->mapToGlobal(QPoint(left, top)), QSize(width, metrics.height()));
    }
    int offsetAtPoint(const QPoint &point) const override {
        for (int offset = 0; offset < characterCount(); ++offset) {
            if (characterRect(offset).contains(point)) {
                return offset;
            }
        }
        return -1;
    }
    void scrollToSubstring(int, int) override {}  // ten digits always fit
};

QAccessibleInterface *NumberFieldFactory(const QString &, QObject *object) {
    auto *edit = qobject_cast<QLineEdit *>(object);
    return edit != nullptr ? new NumberFieldAccessible(edit) : nullptr;
}

}  // namespace

void InstallNumberFieldAccessible() {
    QAccessible::installFactory(NumberFieldFactory);
}

}  // namespace zelvik
