#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tasks/drivers/RunSelection.h"

namespace {

CDatabaseObjectItem Object(int32_t kind, const std::string& name, int32_t selectState) {
    CDatabaseObjectItem o;
    o.Type = kind;
    o.Name = name;
    o.SelectState = selectState;
    return o;
}

std::vector<std::string> Names(const CDatabaseObjectList& list) {
    std::vector<std::string> names;
    for (const CDatabaseObjectItem& o : list)
        names.push_back(o.Name);
    return names;
}

}  // namespace

// The server's objects that the task does not name join its lists, selected, in the server's
// order after the task's own; names compare whole and with their case, per kind; what the task
// holds keeps its marks; a name the listing gives twice is taken once.
TEST(TakeInNewObjects, NewObjectsJoinAfterTheTasksOwnAndKeepTheirMarks) {
    CDatabaseItem stored;
    stored.Name = "shop";
    stored.arrTableList = {Object(kObjectTable, "orders", kSelectNone),
                           Object(kObjectTable, "Shop", kSelectAll)};
    stored.arrViewList = {Object(kObjectView, "orders", kSelectAll)};
    CDatabaseItem listed;
    listed.arrTableList = {
        Object(kObjectTable, "shop", kSelectNone), Object(kObjectTable, "orders", kSelectAll),
        Object(kObjectTable, "a new one with a long name, past the short-string size", kSelectNone),
        Object(kObjectTable, "shop", kSelectNone), Object(kObjectTable, "Shop", kSelectNone)};
    listed.arrViewList = {Object(kObjectView, "Shop", kSelectNone)};
    listed.arrEvents = {Object(kObjectEvent, "orders", kSelectNone)};

    std::vector<std::string> added;
    TakeInNewObjects(stored, listed, added);

    EXPECT_EQ(Names(stored.arrTableList),
              (std::vector<std::string>{"orders", "Shop", "shop",
                                        "a new one with a long name, past the short-string size"}));
    EXPECT_EQ(stored.arrTableList[0].SelectState, kSelectNone);
    EXPECT_EQ(stored.arrTableList[2].SelectState, kSelectAll);
    EXPECT_EQ(stored.arrTableList[3].SelectState, kSelectAll);
    EXPECT_EQ(stored.arrTableList[3].Type, kObjectTable);
    EXPECT_EQ(Names(stored.arrViewList), (std::vector<std::string>{"orders", "Shop"}));
    EXPECT_EQ(stored.arrEvents.size(), 1u);
    EXPECT_EQ(stored.arrEvents[0].Type, kObjectEvent);
    EXPECT_EQ(added, (std::vector<std::string>{
                         "table `shop`.`shop`",
                         "table `shop`.`a new one with a long name, past the short-string size`",
                         "view `shop`.`Shop`", "event `shop`.`orders`"}));
}

// Many names, new ones among them, so that the task's list grows past its room while its
// names are being compared.
TEST(TakeInNewObjects, AListThatGrowsKeepsEveryNameOnce) {
    CDatabaseItem stored;
    stored.Name = "many";
    CDatabaseItem listed;
    for (int i = 0; i < 3000; ++i) {
        const std::string name = "t" + std::to_string(i);
        if (i % 3 == 0)
            stored.arrTableList.push_back(Object(kObjectTable, name, kSelectAll));
        listed.arrTableList.push_back(Object(kObjectTable, name, kSelectAll));
    }
    stored.arrTableList.shrink_to_fit();
    std::vector<std::string> added;
    TakeInNewObjects(stored, listed, added);
    ASSERT_EQ(stored.arrTableList.size(), 3000u);
    EXPECT_EQ(added.size(), 2000u);
    EXPECT_EQ(stored.arrTableList[1000].Name, "t1");
    EXPECT_EQ(stored.arrTableList[2999].Name, "t2999");
    added.clear();
    TakeInNewObjects(stored, listed, added);
    EXPECT_TRUE(added.empty());
}
