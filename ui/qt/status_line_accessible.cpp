#include "status_line_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>

namespace zelvik {
namespace {

constexpr char kStatusLineProperty[] = "zelvikStatusLine";

class StatusLineAccessible : public QAccessibleWidget {
  public:
    explicit StatusLineAccessible(QLabel *label)
        : QAccessibleWidget(label, QAccessible::StatusBar) {}

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            return static_cast<QLabel *>(widget())->text();
        }
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface *StatusLineFactory(const QString &, QObject *object) {
    auto *label = qobject_cast<QLabel *>(object);
    if (label != nullptr && label->property(kStatusLineProperty).toBool()) {
        return new StatusLineAccessible(label);
    }
    return nullptr;
}

}  // namespace

void InstallStatusLineAccessible() {
    QAccessible::installFactory(StatusLineFactory);
}

void MarkAsStatusLine(QLabel *label) {
    label->setProperty(kStatusLineProperty, true);
}

void AnnounceStatusLine(QLabel *label) {
    QAccessibleEvent event(label, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

}  // namespace zelvik
