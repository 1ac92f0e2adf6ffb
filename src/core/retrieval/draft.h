#pragma once
// One draft (成稿) as listed from the library's drafts folder. The drafts unit lists, writes
// and searches them; the Store only keeps the listed ones until they are refreshed.

#include <QString>

namespace vorela {

struct Draft {
    QString file; // the draft's file
    QString when; // yyyy-MM-dd HH:mm
    QString title;
    QString text; // the file's whole content
};

} // namespace vorela
