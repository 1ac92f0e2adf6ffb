#include "core/base/errors.h"

namespace vorela {

QString errorText(const std::exception &e) {
    if (auto *ours = dynamic_cast<const Error *>(&e))
        return ours->message();
    return QString::fromUtf8(e.what());
}

QString errorText(std::exception_ptr e) {
    if (!e)
        return {};
    try {
        std::rethrow_exception(e);
    } catch (const std::exception &ex) {
        return errorText(ex);
    } catch (...) {
        return QStringLiteral("出错了");
    }
}

} // namespace vorela
