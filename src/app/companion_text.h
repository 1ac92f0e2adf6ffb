#pragma once
// What the desktop companion says outside the window, computed from plain data: the tray's
// state and tooltip (in the card status line's words), the notice after a pass that finished
// recordings into scenes, and the problems worth a notice of their own.

#include "ui/home/card_status.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace vorela {

// The settings of the companion in the state file's settings map, with their defaults.
namespace companion_keys {
inline constexpr char kBackground[] = "background"; // keep syncing after the window closes; off
inline constexpr char kAutostart[] = "autostart";   // open at login; off
inline constexpr char kNotify[] = "notify";         // desktop notifications; on
} // namespace companion_keys

enum class TrayState { Idle, Busy, Problem };

struct TrayLook {
    TrayState state = TrayState::Idle;
    QString line;    // the card status's detail line
    QString tooltip; // "阿禾录音卡", the status's title and detail
    bool operator==(const TrayLook &) const = default;
};

TrayLook trayLook(const CardStatusInput &in);

// "整理好 3 段：周会、和甲公司谈续约…": the count, then the first two titles (untitled scenes
// are left out of the list but counted), "…" when more follow.
QString scenesNoticeText(int count, const QStringList &titles);

// A problem the user has to act on; notified once while it lasts.
struct UserProblem {
    QString kind; // "key" or "card": a new kind is a new problem
    QString title;
    QString body;
    bool operator==(const UserProblem &) const = default;
};

// How long a bound card may stay out of reach before the user is told.
inline constexpr qint64 kCardAwayMs = 24LL * 60 * 60 * 1000;

// The problem of the moment, if any: the model's service rejects the key (or an own model has
// none), or the bound card has not been reached for kCardAwayMs. cardSeenMs: when the card
// was last reached, or when watching began if it has not been reached since.
std::optional<UserProblem> userProblem(const CardStatusInput &in, qint64 nowMs, qint64 cardSeenMs);

} // namespace vorela
