/*
 * Tests for mirrors that keep a list of copies in step with a vector of original pointers, plus
 * the identity-keyed dictionary and the filter they come with. Each test attaches a vector with
 * SetOrigList, edits that same vector in place, then calls Sync. The mirror sees the edits because
 * it keeps the pointer, so a vector must be detached with SetOrigList(nullptr) before it dies. The
 * handlers write to a shared log, and the tests compare that log and the copy order against
 * expected sequences. A random run checks the owning simple mirror against an insertion-sort
 * model, and SyncListTest covers the positional variant that reuses anonymous copies.
 */
#include "mesh/vekFilterPattern.h"
#include "mesh/vekSyncPattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Only the address of an Item matters to the mirrors and the dictionary; fName just names copies
// and drives the filter.
struct Item
{
    std::string fName;
};

// A view that tells a shared log when it is made and when it is freed.
struct View
{
    View(std::string aName, std::vector<std::string> &aLog) : fName(std::move(aName)), fLog(aLog)
    {
        fLog.push_back("make " + fName);
    }
    ~View() { fLog.push_back("free " + fName); }
    std::string fName;
    // The log must outlive every View, because the destructor writes to it.
    std::vector<std::string> &fLog;
};

// Originals A, B, C ... and a mirror of owning views named after them in lower case.
class SimpleSyncListTest : public ::testing::Test
{
protected:
    SimpleSyncListTest()
    {
        for (const char *name : {"A", "B", "C", "D"})
            fItems.push_back(std::make_unique<Item>(Item{name}));
        // Lowercases the first letter, so original "B" yields view "b"; also checks the sender is
        // this mirror.
        fMirror.SetOnMakeCopy([this](TvMirror *aSender, Item *aOriginal, View *&aCopy) {
            EXPECT_EQ(aSender, &fMirror);
            std::string name = aOriginal->fName;
            name[0] = char(std::tolower(name[0]));
            aCopy = new View(name, fLog);
        });
        // The handler only logs and does not delete; the "free" that follows comes from the mirror
        // itself, which owns its copies (constructed with true).
        fMirror.SetOnBeforeDeleteCopy([this](TvMirror *, View *aCopy) { fLog.push_back("before " + aCopy->fName); });
        fMirror.SetOnAfterSync([this](TvMirror *) { fLog.push_back("after"); });
    }

    // Maps each letter to a fixture item by its offset from 'A', so "CA" gives items 2 and 0.
    std::vector<Item *> list(const std::string &aNames)
    {
        std::vector<Item *> result;
        for (char c : aNames)
            result.push_back(fItems[size_t(c - 'A')].get());
        return result;
    }
    // Joins the view names in CopyList order, e.g. "abc".
    std::string copies() const
    {
        std::string names;
        for (View *view : fMirror.CopyList())
            names += view->fName;
        return names;
    }
    // The dictionaries hold exactly the mirror's pairs.
    void expectDictionariesMatch(const std::vector<Item *> &aOriginals)
    {
        // ASSERT stops the helper before the index loop can read past a copy list of a different
        // length.
        ASSERT_EQ(fMirror.OrigCopyDic().Count(), int(aOriginals.size()));
        ASSERT_EQ(fMirror.CopyOrigDic().Count(), int(aOriginals.size()));
        for (size_t i = 0; i < aOriginals.size(); ++i) {
            View *copy = fMirror.CopyList()[int(i)];
            EXPECT_EQ(fMirror.OrigCopyDic().Items(aOriginals[i]), copy);
            EXPECT_EQ(fMirror.CopyOrigDic().Items(copy), aOriginals[i]);
        }
    }

    std::vector<std::unique_ptr<Item>> fItems;
    std::vector<std::string> fLog;
    // Declared after fLog, so it is destroyed first and the views it frees can still write to the
    // log.
    TvSimpleSyncList<Item, View> fMirror{true};
};

using Log = std::vector<std::string>;

TEST_F(SimpleSyncListTest, MakesOneCopyPerOriginalInOrder)
{
    auto originals = list("ABC");
    fMirror.SetOrigList(&originals);
    EXPECT_TRUE(fLog.empty()) << "setting a list does not synchronise";
    fMirror.Sync();
    EXPECT_EQ(copies(), "abc");
    EXPECT_EQ(fLog, (Log{"make a", "make b", "make c", "after"}));
    expectDictionariesMatch(originals);
}

TEST_F(SimpleSyncListTest, UnchangedListCreatesAndFreesNothingButStillNotifies)
{
    auto originals = list("ABC");
    fMirror.SetOrigList(&originals);
    fMirror.Sync();
    // Clearing isolates the second Sync, which for an unchanged list logs only "after".
    fLog.clear();
    fMirror.Sync();
    EXPECT_EQ(fLog, Log{"after"});
    EXPECT_EQ(copies(), "abc");
}

TEST_F(SimpleSyncListTest, RemovedOriginalLosesItsCopyAndOthersKeepTheirsInTheNewOrder)
{
    auto originals = list("ABC");
    fMirror.SetOrigList(&originals);
    fMirror.Sync();
    View *a = fMirror.CopyList()[0];
    View *c = fMirror.CopyList()[2];
    fLog.clear();

    // Replaces the contents behind the pointer the mirror already holds; a and c, captured
    // earlier, prove the survivors are the same objects, not remade.
    originals = list("CA");
    fMirror.Sync();
    EXPECT_EQ(fLog, (Log{"before b", "free b", "after"}));
    ASSERT_EQ(copies(), "ca");
    EXPECT_EQ(fMirror.CopyList()[0], c);
    EXPECT_EQ(fMirror.CopyList()[1], a);
    expectDictionariesMatch(originals);
}

TEST_F(SimpleSyncListTest, ReorderingsMatchTheOriginalsOrder)
{
    // Each row: the list before, the list after; copies must follow the originals exactly.
    const std::pair<const char *, const char *> cases[] = {
        {"ABCD", "DCBA"}, {"ABCD", "BADC"}, {"ABCD", "DA"}, {"AB", "CABD"}, {"ABCD", ""}, {"", "CB"}, {"ABC", "CBAD"},
    };
    // The empty strings cover growing from nothing and dropping everything.
    for (const auto &[before, after] : cases) {
        SCOPED_TRACE(std::string(before) + " -> " + after);
        auto originals = list(before);
        fMirror.SetOrigList(&originals);
        fMirror.Sync();
        originals = list(after);
        fMirror.Sync();
        // Lowercases every letter, so "CBAD" expects "cbad".
        std::string expected = after;
        for (char &ch : expected)
            ch = char(std::tolower(ch));
        EXPECT_EQ(copies(), expected);
        expectDictionariesMatch(originals);
        // Detaching frees all copies before this iteration's vector is destroyed, so the next case
        // starts empty.
        fMirror.SetOrigList(nullptr);
    }
}

// The mirror against the plain algorithm it replaces (append the missing copies, insertion-sort by
// the originals' positions, drop the surplus from the end) over a run of random edits of the list:
// the same copies are made and freed in the same order, and the copies end in the same order.
TEST_F(SimpleSyncListTest, RandomEditsGiveTheSameResultAsTheInsertionSort)
{
    // Names o0 to o39; the views here keep the original's name unchanged.
    std::vector<std::unique_ptr<Item>> pool;
    for (int i = 0; i < 40; ++i)
        pool.push_back(std::make_unique<Item>(Item{std::string("o").append(std::to_string(i))}));
    std::vector<std::string> log;
    TvSimpleSyncList<Item, View> mirror(true);
    // There is no before-delete handler here, so the log gets only make and free entries.
    mirror.SetOnMakeCopy([&](TvMirror *, Item *aOriginal, View *&aCopy) { aCopy = new View(aOriginal->fName, log); });

    std::vector<Item *> originals;
    std::vector<Item *> modelCopies; // the plain algorithm's copies, named after their originals
    std::vector<std::string> modelLog;
    // The fixed seed makes a failing round reproducible.
    std::mt19937 random(7);
    mirror.SetOrigList(&originals);
    for (int round = 0; round < 300; ++round) {
        // An edit: insert, remove, move or shuffle.
        switch (random() % 4) {
        case 0: {
            // Inserts only when absent, so originals never holds duplicates; the position is drawn
            // from 0 to size inclusive.
            Item *item = pool[random() % pool.size()].get();
            if (std::find(originals.begin(), originals.end(), item) == originals.end())
                originals.insert(originals.begin() + long(random() % (originals.size() + 1)), item);
            break;
        }
        case 1:
            if (!originals.empty())
                originals.erase(originals.begin() + long(random() % originals.size()));
            break;
        case 2:
            if (originals.size() > 1)
                std::swap(originals[random() % originals.size()], originals[random() % originals.size()]);
            break;
        default:
            std::shuffle(originals.begin(), originals.end(), random);
        }

        // An original that was removed is not found and gets originals.size(), so all removed ones
        // sort behind the live ones. Example: originals o3 o1, copies o1 o2 o3 give positions 1,
        // 2, 0, sorted to o3 o1 o2.
        const auto position = [&](Item *aOriginal) {
            return long(std::find(originals.begin(), originals.end(), aOriginal) - originals.begin());
        };
        // Missing copies are appended in the originals' order and logged as made.
        for (Item *original : originals)
            if (std::find(modelCopies.begin(), modelCopies.end(), original) == modelCopies.end()) {
                modelCopies.push_back(original);
                modelLog.push_back("make " + original->fName);
            }
        // The insertion sort is stable, so removed originals, which share one position, keep their
        // relative order before being dropped from the end.
        for (size_t i = 1; i < modelCopies.size(); ++i)
            for (size_t j = i; j > 0 && position(modelCopies[j]) < position(modelCopies[j - 1]); --j)
                std::swap(modelCopies[j], modelCopies[j - 1]);
        // Exactly the removed originals form the surplus, so popping from the back frees them last
        // first; in the example o2 goes.
        while (modelCopies.size() > originals.size()) {
            modelLog.push_back("free " + modelCopies.back()->fName);
            modelCopies.pop_back();
        }

        mirror.Sync();
        // ASSERT ends the run at the first round that diverges and reports it.
        ASSERT_EQ(log, modelLog) << "round " << round;
        std::vector<std::string> names, modelNames;
        for (View *view : mirror.CopyList())
            names.push_back(view->fName);
        for (Item *original : modelCopies)
            modelNames.push_back(original->fName);
        ASSERT_EQ(names, modelNames) << "round " << round;
    }
    // originals is declared after mirror and so destroyed before it; detaching first leaves the
    // mirror no pointer to it.
    mirror.SetOrigList(nullptr);
}

TEST_F(SimpleSyncListTest, OriginalThatComesBackGetsANewCopy)
{
    auto originals = list("AB");
    fMirror.SetOrigList(&originals);
    fMirror.Sync();
    originals = list("A");
    fMirror.Sync();
    originals = list("AB");
    fLog.clear();
    fMirror.Sync();
    // B's first copy was freed when it left the list, so its return makes a new one.
    EXPECT_EQ(fLog, (Log{"make b", "after"}));
}

TEST_F(SimpleSyncListTest, SettingNoListRemovesEveryCopyLastFirstAndNotifiesOnce)
{
    auto originals = list("ABC");
    fMirror.SetOrigList(&originals);
    fMirror.Sync();
    fLog.clear();
    fMirror.SetOrigList(nullptr);
    // Copies go last first, then a single "after".
    EXPECT_EQ(fLog, (Log{"before c", "free c", "before b", "free b", "before a", "free a", "after"}));
    EXPECT_EQ(fMirror.OrigCopyDic().Count(), 0);

    fLog.clear();
    // Attaching again does not sync, so nothing is made until the next Sync.
    fMirror.SetOrigList(&originals);
    EXPECT_TRUE(fLog.empty());
    EXPECT_EQ(fMirror.CopyList().Count(), 0);
}

TEST_F(SimpleSyncListTest, HandlerThatDeliversNoCopyLeavesTheOriginalForTheNextSync)
{
    auto originals = list("AB");
    fMirror.SetOrigList(&originals);
    // Captured by reference, so flipping it between syncs changes the handler's answer.
    bool refuse = true;
    fMirror.SetOnMakeCopy([&](TvMirror *, Item *aOriginal, View *&aCopy) {
        if (aOriginal->fName == "B" && refuse)
            return;
        aCopy = new View(aOriginal->fName == "A" ? "a" : "b", fLog);
    });
    fMirror.Sync();
    EXPECT_EQ(copies(), "a");
    refuse = false;
    fMirror.Sync();
    EXPECT_EQ(copies(), "ab");
    expectDictionariesMatch(originals);
}

TEST_F(SimpleSyncListTest, DestroyingTheMirrorRemovesEveryCopyThroughItsHandler)
{
    std::vector<std::string> log;
    auto originals = list("AB");
    {
        TvSimpleSyncList<Item, View> mirror(true);
        mirror.SetOnMakeCopy([&](TvMirror *, Item *aOriginal, View *&aCopy) { aCopy = new View(aOriginal->fName, log); });
        mirror.SetOnBeforeDeleteCopy([&](TvMirror *, View *aCopy) { log.push_back("before " + aCopy->fName); });
        mirror.SetOrigList(&originals);
        mirror.Sync();
        log.clear();
    }
    EXPECT_EQ(log, (Log{"before B", "free B", "before A", "free A"}));
}

TEST(DictionaryTest, IdentityKeysAndItsErrors)
{
    // Equal contents but distinct addresses, so they are two keys.
    Item a{"same"}, b{"same"};
    int one = 1, two = 2;
    TvDictionary<Item, int> dic;
    dic.Add(&a, &one);
    dic.Add(&b, &two);
    EXPECT_EQ(dic.Count(), 2) << "equal contents are still two keys";
    EXPECT_EQ(dic.Items(&b), &two);
    // A duplicate key throws; removing a missing key twice does not; a failed lookup sets the out
    // value to nullptr; GetItem on a missing key throws.
    EXPECT_THROW(dic.Add(&a, &two), EvAssertion);
    dic.Remove(&a);
    dic.Remove(&a);
    int *value = &one;
    EXPECT_FALSE(dic.TryGetValue(&a, value));
    EXPECT_EQ(value, nullptr);
    EXPECT_THROW(dic.GetItem(&a), EvAssertion);
}

// A pool of copies matched by position; copies are not owned, the handler frees them.
class SyncListTest : public ::testing::Test
{
protected:
    SyncListTest()
    {
        for (const char *name : {"A", "B", "C", "D", "E"})
            fItems.push_back(std::make_unique<Item>(Item{name}));
        // Counter names "#0", "#1"… show creation order, separate from the originals each copy is
        // given.
        fMirror.SetOnMakeAnonCopy([this](TvMirror *, View *&aCopy) {
            aCopy = new View("#" + std::to_string(fMade++), fLog);
        });
        fMirror.SetOnAssignToCopy([this](TvMirror *, Item *aOriginal, View *aCopy) {
            fLog.push_back("assign " + aOriginal->fName + " to " + aCopy->fName);
        });
        // This mirror does not own its copies (false), so the handler deletes them, which logs
        // "free".
        fMirror.SetOnBeforeDeleteCopy([this](TvMirror *, View *aCopy) { delete aCopy; });
        fMirror.SetOnAfterSync([this](TvMirror *) { fLog.push_back("after"); });
    }
    // Detaching at teardown deletes the remaining copies through the handler.
    ~SyncListTest() override { fMirror.SetOrigList(nullptr); }

    std::vector<Item *> list(int aCount)
    {
        std::vector<Item *> result;
        for (int i = 0; i < aCount; ++i)
            result.push_back(fItems[size_t(i)].get());
        return result;
    }

    std::vector<std::unique_ptr<Item>> fItems;
    std::vector<std::string> fLog;
    int fMade = 0;
    TvSyncList<Item, View> fMirror{false};
};

TEST_F(SyncListTest, ShrinkingReassignsInOrderAndDeletesTheSurplusLastFirst)
{
    auto originals = list(5);
    fMirror.SetOrigList(&originals);
    fMirror.Sync();
    fLog.clear();
    originals = list(3);
    fMirror.Sync();
    // The first three copies are reassigned by position to A, B, C, and the surplus #3 and #4 are
    // deleted from the end.
    EXPECT_EQ(fLog, (Log{"assign A to #0", "assign B to #1", "assign C to #2", "free #4", "free #3", "after"}));
}

TEST_F(SyncListTest, GrowingMakesCopiesBeforeAssigning)
{
    auto originals = list(1);
    fMirror.SetOrigList(&originals);
    fMirror.Sync();
    fLog.clear();
    originals = list(2);
    fMirror.Sync();
    // Growing first makes #1, then reassigns every position, the existing #0 included.
    EXPECT_EQ(fLog, (Log{"make #1", "assign A to #0", "assign B to #1", "after"}));
}

TEST_F(SyncListTest, TryGetCopyFindsByPositionAndLeavesTheOutValueOtherwise)
{
    auto originals = list(3);
    fMirror.SetOrigList(&originals);
    fMirror.Sync();
    View *copy = nullptr;
    ASSERT_TRUE(fMirror.TryGetCopy(originals[1], copy));
    EXPECT_EQ(copy->fName, "#1");
    View *untouched = copy;
    // E was never attached, so the lookup fails and the out value stays as it was.
    EXPECT_FALSE(fMirror.TryGetCopy(fItems[4].get(), copy));
    EXPECT_EQ(copy, untouched);
}

TEST_F(SyncListTest, HandlerThatDeliversNoCopyStopsTheSyncInsteadOfMisplacingCopies)
{
    auto originals = list(2);
    fMirror.SetOrigList(&originals);
    // This handler leaves aCopy empty, so Sync throws and keeps no copies.
    fMirror.SetOnMakeAnonCopy([](TvMirror *, View *&) {});
    EXPECT_THROW(fMirror.Sync(), EvAssertion);
    EXPECT_EQ(fMirror.CopyList().Count(), 0);
}

TEST_F(SyncListTest, OwningListFreesItsCopiesWithoutTheHandlerOnDestruction)
{
    std::vector<std::string> log;
    auto originals = list(2);
    {
        // The owning positional list frees its copies itself on destruction; the log shows no
        // "before", so the handler is not called.
        TvSyncList<Item, View> mirror(true);
        int made = 0;
        mirror.SetOnMakeAnonCopy([&](TvMirror *, View *&aCopy) { aCopy = new View(std::to_string(made++), log); });
        mirror.SetOnBeforeDeleteCopy([&](TvMirror *, View *) { log.push_back("before"); });
        mirror.SetOrigList(&originals);
        mirror.Sync();
        log.clear();
    }
    EXPECT_EQ(log, (Log{"free 1", "free 0"}));
}

TEST(FilterTest, KeepsPassingItemsInOrder)
{
    Item a{"keep"}, b{"drop"}, c{"keep"};
    std::vector<Item *> originals{&a, &b, &c};
    TvFilter<Item> filter;
    // With no original list, ApplyFilter yields an empty result.
    filter.ApplyFilter();
    EXPECT_TRUE(filter.FilteredList().empty()) << "no original list";
    filter.SetOrigList(&originals);
    filter.ApplyFilter();
    EXPECT_TRUE(filter.FilteredList().empty()) << "no condition: nothing passes";
    // aAccept arrives as false; the handler sets it for "keep", and the result keeps the
    // originals' order.
    filter.SetOnCheckCondition([](TvFilter<Item> *, Item *aItem, bool &aAccept) {
        EXPECT_FALSE(aAccept);
        aAccept = aItem->fName == "keep";
    });
    filter.ApplyFilter();
    EXPECT_EQ(filter.FilteredList(), (std::vector<Item *>{&a, &c}));
}

} // namespace
