#include "core/storage/sync_engine_names.h"

#include <gtest/gtest.h>

using namespace vorela;

TEST(SyncEngineNames, OnlyTheEnginesOwnFormsAreTheirs) {
    const struct {
        const char *name;
        bool engines;
    } cases[] = {
        // Syncthing: a conflict copy keeps the extension after its mark; its temporaries.
        {"REC0007.sync-conflict-20261229-101010-ABCDEFG.json", true},
        {"甲公司.sync-conflict-20261229-101010-ABCDEFG.md", true},
        {"2026-12-29.sync-conflict-20261229-101010-A2B3C4D.md", true},
        {"REC0007.sync-conflict-20261229-101010-ABCDEFG", true},
        {".syncthing.REC0007.json.tmp", true},
        {"~syncthing~甲公司.md.tmp", true},
        // Nextcloud, Dropbox (also numbered, and with a typographic apostrophe).
        {"甲公司 (conflicted copy 2026-12-29 101010).md", true},
        {"REC0007 (conflicted copy 2026-12-29 101010).json", true},
        {"甲公司 (Someone's conflicted copy 2026-12-29).md", true},
        {"甲公司 (王小明's conflicted copy 2026-12-29 (1)).md", true},
        {"甲公司 (Someone\u2019s conflicted copy 2026-12-29).md", true},
        // A user's own names that only look alike: no date, a wrong date or device part,
        // nothing before the mark, or a word the engines never write.
        {"会议 (conflicted copy).md", false},
        {"会议 (conflicted copy 2026-12-29).md", false},
        {"会议 (my conflicted copy 2026-12-29).md", false},
        {"甲公司.sync-conflict.md", false},
        {"甲公司.sync-conflict-20261229-101010-abcdefg.md", false},
        {"甲公司.sync-conflict-20261229-101010-ABCDEF.md", false},
        {"甲公司.sync-conflict-2026-12-29-ABCDEFG.md", false},
        {".sync-conflict-20261229-101010-ABCDEFG.md", false},
        {"甲公司sync-conflict-20261229-101010-ABCDEFG.md", false},
        {".syncthing..tmp", false},
        {".syncthing.REC0007.json", false},
        {"~syncthing~notes.md", false},
        {"syncthing.md", false},
        {"REC0007.json", false},
        {"甲公司.md", false},
        {"REC0007.json.vorela-tmp", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(isSyncEngineFile(QString::fromUtf8(c.name)), c.engines) << c.name;
}

TEST(SyncEngineNames, AConflictCopyNamesTheFileItForkedFrom) {
    const struct {
        const char *name;
        const char *original; // null: no conflict copy
    } cases[] = {
        {"REC0007.sync-conflict-20261229-101010-ABCDEFG.json", "REC0007.json"},
        {"REC0007-2.sync-conflict-20261229-101010-ABCDEFG.m4a", "REC0007-2.m4a"},
        {"REC0007.sync-conflict-20261229-101010-ABCDEFG", "REC0007"},
        {"REC0007 (conflicted copy 2026-12-29 101010).json", "REC0007.json"},
        {"REC0007 (Someone's conflicted copy 2026-12-29 (1)).m4a", "REC0007.m4a"},
        // An engine's temporary is no copy of anything; a user's own name neither.
        {".syncthing.REC0007.json.tmp", nullptr},
        {"~syncthing~REC0007.json.tmp", nullptr},
        {"REC0007.json", nullptr},
        {"会议 (conflicted copy).md", nullptr},
    };
    for (const auto &c : cases) {
        const std::optional<QString> original = conflictCopyOf(QString::fromUtf8(c.name));
        if (c.original)
            EXPECT_EQ(original, QString::fromUtf8(c.original)) << c.name;
        else
            EXPECT_FALSE(original.has_value()) << c.name;
    }
}
