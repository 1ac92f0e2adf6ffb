#pragma once
// An Appearance whose preference the test sets; setDark emits changed like the desktop does.

#include "core/ports/appearance.h"

namespace vorela::test {

class FakeAppearance : public Appearance {
    Q_OBJECT
public:
    explicit FakeAppearance(bool dark = false, QObject *parent = nullptr)
        : Appearance(parent), m_dark(dark) {}
    bool prefersDark() const override { return m_dark; }
    void setDark(bool dark) {
        if (dark == m_dark)
            return;
        m_dark = dark;
        emit changed(dark);
    }

private:
    bool m_dark;
};

} // namespace vorela::test
