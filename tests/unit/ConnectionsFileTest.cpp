/*
 * Tests how saved connections travel between the in-memory list g_SavedConnections and an
 * encrypted XML file of numbered Conn elements. A test fills the list or writes literal XML, runs
 * a save, load or edit on path_, then checks the result by loading it again or by reading the file
 * through CDataDocument. The list is global and loading adds to it, so the fixture and its helpers
 * clear it before they rely on its content. The Count element, with its Total and LastOrder,
 * steers both loading and the number an append hands out, so many tests check it beside the
 * records.
 */
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <thread>
#include <vector>

#include "datafiles/ConnectionsFile.h"
#include "datafiles/DataDocument.h"
#include "datafiles/DataFilePassword.h"
#include "datafiles/DataFolder.h"
#include "model/SavedConnections.h"
#include "support/TempFolder.h"

using testsupport::ReadBytes;
using testsupport::TempFolder;

namespace {

const std::string kFixtures = std::string(BRISKLYN_FIXTURES) + "/datafiles/";

// A connection with a distinct value in every key (the values of connection-element.xml).
CConnectionRecord DistinctConnection() {
    // Flags get numbers such as 13 or 14 instead of 0 and 1, so a value narrowed to a bool or
    // written under a neighbour's key shows up in the comparison.
    CConnectionRecord c;
    c.ID = 11, c.Name = "name", c.Host = "host", c.Port = 12, c.Username = "user";
    c.Password = "pass", c.UseCompression = 13, c.Charset = "charset", c.DatabaseName = "db";
    c.UseSharedMemory = 14, c.SharedMemoryName = "shm", c.UseNamedPIPE = 15;
    c.NamedPIPEName = "pipe", c.UseSocketFile = 16, c.SocketFilePath = "sock";
    c.UseSSL = 17, c.SSLOptions = {"ca", "cipher", 18, "ckey", "ccert"};
    c.SSLVerifyServerCert = 19;
    c.UseSSH = 20;
    // The braces fill members by position, so a change to the member order of the options structs
    // has to be repeated here. The proxy inside uses 41 to 43 and the HTTP one 51 to 53, which
    // tells the two apart if they get mixed.
    c.SSHOptions = {"sshhost", "sshuser", 21,
                    22,        "key",     "sshpass",
                    "phrase",  23,        {41, 42, "dom4", "phost4", 43, "puser4", "ppass4"}};
    c.UseHTTP = 24;
    c.HTTPOptions = {"url", "hcert", 25,     {51, 52, "dom5", "phost5", 53, "puser5", "ppass5"},
                     26,    27,      28,     29,
                     30,    "huser", "hpass"};
    c.UseODBC = 31, c.ODBCOptions = {"dsn", "ouser", "opass"};
    c.Comment = "comment";
    return c;
}

CConnectionRecord Named(const std::string& name) {
    CConnectionRecord c;
    c.Name = name;
    return c;
}

class ConnectionsFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // the password.
        ASSERT_EQ(GetDataFilePassword(password_), 0);
        g_DataFolder.Set(temp_.Path());
        g_SavedConnections.Clear();
        path_ = temp_ / "connections.dat";
    }

    // The file's plain text.
    std::string Plain() {
        CDataDocument doc;
        // EXPECT is used because the ASSERT macros return without a value and so don't compile in
        // a function that returns a string.
        EXPECT_EQ(doc.LoadFile(path_, password_, "Connections"), 0);
        std::string xml;
        doc.GetXml(xml);
        return xml;
    }

    // The tags of the root's children after Count, in document order.
    std::vector<std::string> ConnTags() {
        CDataDocument doc;
        EXPECT_EQ(doc.LoadFile(path_, password_, "Connections"), 0);
        std::vector<std::string> tags;
        const int count = doc.ChildCount();
        // Starts at 1 because child 0 is taken to be Count; a layout with Count elsewhere would
        // give wrong tags here.
        for (int i = 1; i < count; ++i) {
            // GoChild moves the cursor down into the child, so each round has to return to the
            // root before the next index means a child of the root again.
            doc.GoRoot(true);
            doc.GoChild(i);
            tags.push_back(doc.CurrentTag());
        }
        return tags;
    }

    // Replaces the global list with what the file holds and returns number and name in list order.
    // Without the clear, records already in memory would come first in the result.
    std::vector<std::pair<int, std::string>> Loaded() {
        g_SavedConnections.Clear();
        EXPECT_EQ(LoadConnections(path_), 0);
        std::vector<std::pair<int, std::string>> out;
        for (const auto& r : g_SavedConnections.Snapshot())
            out.emplace_back(r.Order, r.Name);
        return out;
    }

    // Writes a file from literal XML (for layouts the functions never write themselves).
    void WriteXml(const std::string& xml) {
        // Parsing the text and saving it with the password gives a file that the functions under
        // test can open. A failed ASSERT here leaves only this helper; the calling test carries
        // on.
        CDataDocument doc;
        ASSERT_EQ(doc.LoadBytes(xml, "", ""), 0);
        ASSERT_EQ(doc.SaveFile(path_, password_), 0);
    }

    TempFolder temp_;
    std::string password_;
    std::string path_;
};

using Entries = std::vector<std::pair<int, std::string>>;

}  // namespace

TEST_F(ConnectionsFile, ElementLayoutMatchesTheGoldenText) {
    g_SavedConnections.Assign({DistinctConnection()});
    ASSERT_EQ(SaveConnections(path_, temp_.Path()), 0);
    EXPECT_EQ(Plain(), ReadBytes(kFixtures + "connection-element.xml"));

    // Built anew instead of taken from the list, so the loaded record is compared with the source
    // values and not with anything the save may have changed.
    const CConnectionRecord expected = DistinctConnection();
    g_SavedConnections.Clear();
    ASSERT_EQ(LoadConnections(path_), 0);
    ASSERT_EQ(g_SavedConnections.Size(), 1u);
    EXPECT_EQ(g_SavedConnections.Snapshot()[0], expected);

    // A record read from an element keeps the defaults of what the element lacks.
    CDataDocument doc;
    ASSERT_EQ(doc.LoadBytes("<Connections><Conn5><TCP_IP><Host>h</Host></TCP_IP>"
                            "<SSH><SSHOptions><ProxyServer><ProxyType>2</ProxyType>"
                            "</ProxyServer></SSHOptions></SSH></Conn5></Connections>",
                            "", "Connections"),
              0);
    ASSERT_EQ(doc.GoPath("Conn5"), 0);
    CConnectionRecord read;
    // The cursor has to stand on the Conn element before the call, and it is back on the parent
    // afterwards, as the last check shows. The record's Order comes from the number passed in.
    EXPECT_EQ(ReadConnectionNode(doc, 5, read), 0);
    CConnectionRecord want;
    want.Host = "h";
    want.SSHOptions.ProxyServer.ProxyType = 2;  // kept whatever UseProxy says
    want.Order = 5;
    EXPECT_EQ(read, want);
    EXPECT_EQ(doc.CurrentTag(), "Connections");
}

TEST_F(ConnectionsFile, SaveNumbersFromZero) {
    CConnectionRecord a = Named("a"), b = Named("b"), c = Named("c");
    // The old numbers are neither consecutive nor sorted: 7, 3, 9 become 0, 1, 2 by list position,
    // both in the file and in the list itself. Sorting by the old Order would put b first.
    a.Order = 7, b.Order = 3, c.Order = 9;
    b.Password = "";
    g_SavedConnections.Assign({a, b, c});
    ASSERT_EQ(SaveConnections(path_, temp_.Path()), 0);
    EXPECT_EQ(ReadCountValue("Connections", "Total", path_), 3);
    EXPECT_EQ(ReadCountValue("Connections", "LastOrder", path_), 2);
    EXPECT_EQ(ConnTags(), (std::vector<std::string>{"Conn0", "Conn1", "Conn2"}));
    std::vector<int> orders;
    for (const auto& r : g_SavedConnections.Snapshot())
        orders.push_back(r.Order);
    EXPECT_EQ(orders, (std::vector<int>{0, 1, 2}));
    // The match includes the indentation, the self-closing form and the CRLF line end, so it fails
    // if the writer's formatting changes.
    EXPECT_NE(Plain().find("            <Password />\r\n"), std::string::npos);

    g_SavedConnections.Clear();
    ASSERT_EQ(SaveConnections(path_, temp_.Path()), 0);
    EXPECT_EQ(ReadCountValue("Connections", "Total", path_), 0);
    // LastOrder is the highest number in use, so an empty list gives -1 and the next append would
    // get 0.
    EXPECT_EQ(ReadCountValue("Connections", "LastOrder", path_), -1);
    EXPECT_TRUE(ConnTags().empty());
    EXPECT_TRUE(Loaded().empty());
}

TEST_F(ConnectionsFile, RemoveAppendSwapNumbering) {
    g_SavedConnections.Assign({Named("a"), Named("b"), Named("c")});
    ASSERT_EQ(SaveConnections(path_, temp_.Path()), 0);

    // Removing number 1 leaves a gap: the others keep 0 and 2, Total drops to 2 and LastOrder
    // stays at 2. The append below therefore takes 2 + 1 = 3, not the free 1, and writes it back
    // into d.
    ASSERT_EQ(RemoveNamedChild(1, "Connections", "Conn", path_), 0);
    EXPECT_EQ(ReadCountValue("Connections", "Total", path_), 2);
    EXPECT_EQ(ReadCountValue("Connections", "LastOrder", path_), 2);

    CConnectionRecord d = Named("d");
    ASSERT_EQ(AppendConnection(path_, d), 0);
    EXPECT_EQ(d.Order, 3);
    EXPECT_EQ(ReadCountValue("Connections", "Total", path_), 3);
    EXPECT_EQ(ReadCountValue("Connections", "LastOrder", path_), 3);
    EXPECT_EQ(Loaded(), (Entries{{0, "a"}, {2, "c"}, {3, "d"}}));

    // Swapping exchanges the numbers only: the elements stay where they are.
    ASSERT_EQ(SwapConnections(path_, 0, 3), 0);
    // Records come back by number, not by place in the file: d is listed first although its
    // element, now Conn0, is the last one.
    EXPECT_EQ(Loaded(), (Entries{{0, "d"}, {2, "c"}, {3, "a"}}));
    EXPECT_EQ(ConnTags(), (std::vector<std::string>{"Conn3", "Conn2", "Conn0"}));

    // A record renamed and updated in place under its number.
    CConnectionRecord c = Named("c2");
    c.Order = 2;
    c.Port = 3307;
    ASSERT_EQ(UpdateConnection(path_, c), 0);
    // The comma operator runs clear, load and snapshot in that order and drops the load's return
    // code; a failed load shows in the size check that follows.
    const auto records =
        (g_SavedConnections.Clear(), LoadConnections(path_), g_SavedConnections.Snapshot());
    ASSERT_EQ(records.size(), 3u);
    // Index 1 holds number 2, since number 1 was removed above.
    EXPECT_EQ(records[1].Name, "c2");
    EXPECT_EQ(records[1].Port, 3307);
    EXPECT_EQ(records[1].Order, 2);
}

TEST_F(ConnectionsFile, MissingElementsChangeNothing) {
    g_SavedConnections.Assign({Named("a"), Named("b"), Named("c")});
    ASSERT_EQ(SaveConnections(path_, temp_.Path()), 0);
    const std::string before = ReadBytes(path_);

    EXPECT_EQ(RemoveNamedChild(9, "Connections", "Conn", path_), -1);
    // The missing number is tried on either side, because a swap that renamed one element before
    // finding the other absent would leave the file half changed.
    EXPECT_EQ(SwapConnections(path_, 0, 9), -1);
    EXPECT_EQ(SwapConnections(path_, 9, 0), -1);
    CConnectionRecord ghost = Named("ghost");
    ghost.Order = 9;
    EXPECT_EQ(UpdateConnection(path_, ghost), -1);
    // Comparing raw bytes instead of loaded records also catches a change to Count or to the
    // layout.
    EXPECT_EQ(ReadBytes(path_), before);

    EXPECT_EQ(SwapConnections(path_, 1, 1), 0);
    EXPECT_EQ(Loaded(), (Entries{{0, "a"}, {1, "b"}, {2, "c"}}));
    EXPECT_EQ(RemoveNamedChild(0, "Errors", "Conn", path_), -1);  // another root
    EXPECT_EQ(RemoveNamedChild(0, "Connections", "Conn", temp_ / "missing.dat"), -1);
}

TEST_F(ConnectionsFile, LoadStopsAtTotalAndLastOrder) {
    // The elements are out of numeric order on purpose, so results show that numbers decide and
    // not position. Conn01 is never expected, even in the case whose Total and LastOrder leave
    // room for more than three records.
    const std::string conns =
        "<Conn2><TCP_IP><Name>c</Name></TCP_IP></Conn2>"
        "<Conn0><TCP_IP><Name>a</Name><Port>1</Port></TCP_IP></Conn0>"
        "<Conn1><TCP_IP><Name>b</Name></TCP_IP></Conn1>"
        "<Conn01><TCP_IP><Name>not a number as written</Name></TCP_IP></Conn01>";
    struct Case {
        const char* count;
        Entries expected;
    };
    // Numbers are taken upwards from 0 until Total records are found or LastOrder is passed. With
    // Total 2 that gives a and b, though c stands first in the file. Number 0 is still read when
    // LastOrder is -1, and a missing Total counts as none. The last case must end after three
    // records without counting up to the largest int.
    const Case cases[] = {
        {"<Total>3</Total><LastOrder>2</LastOrder>", {{0, "a"}, {1, "b"}, {2, "c"}}},
        {"<Total>2</Total><LastOrder>2</LastOrder>", {{0, "a"}, {1, "b"}}},
        {"<Total>3</Total><LastOrder>0</LastOrder>", {{0, "a"}}},
        {"<Total>3</Total><LastOrder>-1</LastOrder>", {{0, "a"}}},
        {"<Total>0</Total><LastOrder>2</LastOrder>", {}},
        {"<LastOrder>2</LastOrder>", {}},
        {"<Total>9</Total><LastOrder>2147483647</LastOrder>", {{0, "a"}, {1, "b"}, {2, "c"}}},
    };
    for (const Case& c : cases) {
        WriteXml(std::string("<Connections><Count>") + c.count + "</Count>" + conns +
                 "</Connections>");
        EXPECT_EQ(Loaded(), c.expected) << c.count;
    }
    // Each record starts from the defaults, not from the one read before it.
    WriteXml("<Connections><Count><Total>2</Total><LastOrder>1</LastOrder></Count>" + conns +
             "</Connections>");
    // Called only to refill the global list; the returned pairs lack the port checked below.
    Loaded();
    const auto records = g_SavedConnections.Snapshot();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].Port, 1);
    // Conn1 has no Port, so it must show the default 3306; a 1 here would have leaked from Conn0.
    EXPECT_EQ(records[1].Port, 3306);

    EXPECT_EQ(LoadConnections(temp_ / "missing.dat"), -1);
}

TEST_F(ConnectionsFile, LoadGivesFreshIdsToNegativeAndRepeatedOnes) {
    // Files written before IDs were kept unique: -1 from new connections, repeats from a
    // counter that restarted with the program.
    const auto conn = [](int n, int id) {
        return "<Conn" + std::to_string(n) + "><TCP_IP><ID>" + std::to_string(id) + "</ID><Name>n" +
               std::to_string(n) + "</Name></TCP_IP></Conn" + std::to_string(n) + ">";
    };
    WriteXml("<Connections><Count><Total>6</Total><LastOrder>5</LastOrder></Count>" + conn(0, -1) +
             conn(1, 0) + conn(2, 0) + conn(3, 7) + conn(4, -5) + conn(5, 1) + "</Connections>");
    // Already in memory: ID 1 (a later record of the file that says 1 must yield).
    CConnectionRecord held = Named("held");
    held.ID = 1;
    g_SavedConnections.Assign({held});
    // The first fresh ID is 8, one above the 7 of Conn3, although Conn0 needs its ID before Conn3
    // is reached. The highest ID therefore has to be known for the whole file and the list before
    // any fresh one is given out.
    ASSERT_EQ(LoadConnections(path_), 0);
    std::vector<int> ids;
    for (const auto& r : g_SavedConnections.Snapshot())
        ids.push_back(r.ID);
    // Kept: 0 (first holder), 7; fresh from 8 on, in file order.
    EXPECT_EQ(ids, (std::vector<int>{1, 8, 0, 9, 7, 10, 11}));
    EXPECT_EQ(g_SavedConnections.NextId(), 12);

    // The highest possible ID leaves the smallest free one.
    CConnectionRecord top = Named("top");
    top.ID = INT32_MAX;
    CConnectionRecord zero = Named("zero");
    zero.ID = 0;
    g_SavedConnections.Assign({zero, top});
    // One above the highest would overflow the int, so the search falls back to the lowest gap: 0
    // is held, which leaves 1.
    EXPECT_EQ(g_SavedConnections.NextId(), 1);
    g_SavedConnections.Clear();
    EXPECT_EQ(g_SavedConnections.NextId(), 0);
}

TEST_F(ConnectionsFile, UpdateAppendsMissingKeysAndSkipsMissingGroups) {
    WriteXml(
        "<Connections><Count><Total>1</Total><LastOrder>0</LastOrder></Count>"
        "<Conn0><TCP_IP><Name>old</Name></TCP_IP><Comment><Comment>c</Comment></Comment></Conn0>"
        "</Connections>");
    CConnectionRecord r = Named("new");
    r.Order = 0;
    r.Host = "h2";
    r.Comment = "c2";
    // Set to a non-default value to show that it is dropped: with no SSL group in the element, the
    // update still succeeds but doesn't store it.
    r.UseSSL = 1;
    ASSERT_EQ(UpdateConnection(path_, r), 0);
    CDataDocument doc;
    ASSERT_EQ(doc.LoadFile(path_, password_, "Connections"), 0);
    ASSERT_EQ(doc.GoPath("Conn0"), 0);
    EXPECT_EQ(doc.ChildCount(), 2);  // no SSL group was created
    ASSERT_EQ(doc.GoPath("TCP_IP"), 0);
    // The Name that was there plus eight appended keys.
    ASSERT_EQ(doc.ChildCount(), 9);
    EXPECT_EQ(doc.GetChildContent("Name"), "new");
    ASSERT_EQ(doc.GoChild(1), 0);
    EXPECT_EQ(doc.CurrentTag(), "ID");  // appended after Name, in layout order
    // GetChildContent looks among the children of the current element, so the cursor has to go
    // back up from ID to TCP_IP.
    doc.GoParent();
    EXPECT_EQ(doc.GetChildContent("Host"), "h2");
}

// A missing file is written from memory; one that is there but cannot be read (damaged,
// encrypted with another password) is never replaced by one holding only what memory has.
TEST_F(ConnectionsFile, MissingFileIsWrittenFromMemoryAndAnUnreadableOneLeftAlone) {
    CConnectionRecord a = Named("a");
    g_SavedConnections.Assign({a});
    CConnectionRecord b = Named("b");
    ASSERT_EQ(AppendConnection(path_, b), 0);
    EXPECT_EQ(b.Order, 1);
    EXPECT_EQ(Loaded(), (Entries{{0, "a"}, {1, "b"}}));

    testsupport::WriteBytes(path_, "damaged");
    // The list differs from the file's content, so a call that fell back to writing from memory
    // would change the bytes compared below.
    g_SavedConnections.Assign({Named("x"), Named("y")});
    CConnectionRecord c = Named("c");
    EXPECT_EQ(AppendConnection(path_, c), -1);
    EXPECT_EQ(UpdateConnection(path_, Named("x")), -1);
    EXPECT_EQ(SwapConnections(path_, 0, 1), -1);
    EXPECT_EQ(testsupport::ReadBytes(path_), "damaged");

    std::filesystem::remove(path_);
    // With the file gone, an update writes the whole list, which is why y appears too although
    // only x was passed.
    ASSERT_EQ(UpdateConnection(path_, Named("x")), 0);
    EXPECT_EQ(Loaded(), (Entries{{0, "x"}, {1, "y"}}));

    // A folder that cannot be created is reported with its error and nothing is written.
    const std::string blocked = temp_ / "file-not-folder";
    testsupport::WriteBytes(blocked, "");
    EXPECT_GT(SaveConnections(blocked + "/sub/connections.dat", blocked + "/sub/"), 0);
}

TEST_F(ConnectionsFile, ConcurrentAppendsLoseNothing) {
    g_SavedConnections.Clear();
    // An empty file is saved first, so the threads append to an existing file instead of taking
    // the path that writes a missing one from memory.
    ASSERT_EQ(SaveConnections(path_, temp_.Path()), 0);
    constexpr int kThreads = 6;
    constexpr int kEach = 8;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this] {
            for (int i = 0; i < kEach; ++i) {
                CConnectionRecord r;
                // Each append reads, changes and rewrites the whole file. Two that overlapped
                // would start from the same Count, and one record would be lost, leaving Total
                // below 6 * 8 = 48.
                AppendConnection(path_, r);
            }
        });
    }
    // The threads use the fixture through this, and the checks need the finished file, so all must
    // be joined first.
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(ReadCountValue("Connections", "Total", path_), kThreads * kEach);
    // Numbers start at 0, so 48 appends without a repeated or skipped number end at 47.
    EXPECT_EQ(ReadCountValue("Connections", "LastOrder", path_), kThreads * kEach - 1);
    EXPECT_EQ(Loaded().size(), static_cast<size_t>(kThreads * kEach));
}
