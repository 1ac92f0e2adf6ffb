#pragma once
// A login entry kept in memory: whether it is on, and with which start, as the last write
// left it.

#include "core/ports/login_item.h"

namespace vorela::test {

class FakeLoginItem : public LoginItem {
public:
    bool enabled() const override { return on; }
    void setEnabled(bool enable, bool hide) override {
        on = enable;
        hidden = hide;
        ++writes;
    }

    bool on = false;
    bool hidden = false;
    int writes = 0;
};

} // namespace vorela::test
