#pragma once
// A Notifier that shows nothing: it keeps every notice in order and lets the test play the
// user's click back, as the desktop's notification service would.

#include "core/ports/notifier.h"

#include <QList>

namespace vorela::test {

class FakeNotifier : public Notifier {
    Q_OBJECT
public:
    using Notifier::Notifier;
    void show(const Notice &notice) override { shown.append(notice); }
    // The user clicked the notice with this tag.
    void click(const QString &tag) { emit clicked(tag); }

    QList<Notice> shown;
};

} // namespace vorela::test
