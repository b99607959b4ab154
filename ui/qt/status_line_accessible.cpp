#include "status_line_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QLabel>
#include <QPointer>

namespace zelvik {
namespace {

constexpr char kStatusLineProperty[] = "zelvikStatusLine";

// The status line's one child: a notification that carries the status
// text. Screen readers speak a notification when it becomes showing,
// whichever control has the focus; Qt 6.4 has no announcement event of its
// own, so each new text is shown this way.
class AnnouncementAccessible : public QAccessibleInterface {
  public:
    explicit AnnouncementAccessible(QLabel *label) : label_(label) {}

    bool isValid() const override { return !label_.isNull(); }
    QObject *object() const override { return nullptr; }
    QAccessibleInterface *parent() const override {
        return QAccessible::queryAccessibleInterface(label_.data());
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override {
        return t == QAccessible::Name && label_ ? label_->text() : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}
    QRect rect() const override {
        if (!label_) {
            return QRect();
        }
        return QRect(label_->mapToGlobal(QPoint(0, 0)), label_->size());
    }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override {
        QAccessible::State state;
        state.invisible = !label_ || !label_->isVisible() || label_->text().isEmpty();
        return state;
    }

  private:
    QPointer<QLabel> label_;
};

class StatusLineAccessible : public QAccessibleWidget {
  public:
    explicit StatusLineAccessible(QLabel *label)
        : QAccessibleWidget(label, QAccessible::StatusBar) {}

    ~StatusLineAccessible() override {
        if (announcement_id_ != 0) {
            QAccessible::deleteAccessibleInterface(announcement_id_);
        }
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            return static_cast<QLabel *>(widget())->text();
        }
        return QAccessibleWidget::text(t);
    }

    int childCount() const override { return 1; }
    QAccessibleInterface *child(int index) const override {
        return index == 0 ? Announcement() : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override {
        return child == Announcement() ? 0 : -1;
    }

    // Made once, and kept by Qt's accessibility cache until the line goes.
    QAccessibleInterface *Announcement() const {
        if (announcement_id_ == 0) {
            auto *announcement = new AnnouncementAccessible(static_cast<QLabel *>(widget()));
            announcement_id_ = QAccessible::registerAccessibleInterface(announcement);
        }
        return QAccessible::accessibleInterface(announcement_id_);
    }

  private:
    mutable QAccessible::Id announcement_id_ = 0;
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
    QAccessibleEvent name_changed(label, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&name_changed);
    if (!QAccessible::isActive() || label->text().isEmpty()) {
        return;  // no screen reader listens, or nothing to say
    }
    auto *line = static_cast<StatusLineAccessible *>(QAccessible::queryAccessibleInterface(label));
    // The notification's own name changed too: a screen reader that keeps
    // names in a cache (Orca 47 and later) would otherwise speak the last one.
    QAccessibleEvent renamed(line->Announcement(), QAccessible::NameChanged);
    QAccessible::updateAccessibility(&renamed);
    QAccessibleEvent shown(line->Announcement(), QAccessible::ObjectShow);
    QAccessible::updateAccessibility(&shown);
}

}  // namespace zelvik
