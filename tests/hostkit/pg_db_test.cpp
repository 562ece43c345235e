// The server-database handle: how cells come back by column type, parameters, all-or-nothing
// transactions and what its errors name, against the throwaway server of the test program.
#include "hostkit/database.h"
#include "hostkit/db/postgres/pg_db.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/error.h"
#include "support/error_of.h"
#include "support/pg_server.h"
#include "support/variant_print.h"

namespace orba::hostkit {
namespace {

using orba::testing::ErrorOf;
using orba::testing::PgServer;
using platform::Date;
using platform::Decimal;
using platform::ErrorCode;
using platform::Variant;
using platform::VarType;

TEST(PgCellValue, EachColumnTypeGivesItsKindAndKeepsEveryDigit) {
    struct Case {
        unsigned oid;
        std::string text;
        Variant expected;
    };
    const std::vector<Case> cases = {
        {1700, "12345678901234567890.12", Variant(Decimal::Parse("12345678901234567890.12"))},
        {1700, "-0.0000000001", Variant(Decimal::Parse("-0.0000000001"))},
        {1700, "NaN", Variant("NaN")},
        {23, "-2147483648", Variant(int32_t{-2147483648})},
        {21, "501", Variant(int32_t{501})},
        {20, "2147483648", Variant(Decimal(int64_t{2147483648}))},
        {701, "2.5", Variant(2.5)},
        {1114, "2003-05-12 10:20:30", Variant(Date::FromParts(2003, 5, 12, 10, 20, 30))},
        {1114, "2003-05-12 10:20:30.25", Variant(Date::FromParts(2003, 5, 12, 10, 20, 30))},
        {1184, "2003-05-12 10:20:30+08", Variant(Date::FromParts(2003, 5, 12, 10, 20, 30))},
        {1082, "2003-05-12", Variant(Date::FromParts(2003, 5, 12))},
        {16, "t", Variant(true)},
        {1043, "上海 ", Variant("上海 ")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PgCellValue(c.oid, c.text), c.expected) << c.oid << " " << c.text;
    }
}

TEST(PgDescription, NamesServerAndDatabaseButNeverThePassword) {
    const std::string text = DescribeServerDatabase("postgresql://clerk:s3cret@db.example:5433/branch_a");
    EXPECT_EQ(text, "database 'branch_a' on server 'db.example:5433'");
    EXPECT_EQ(DescribeServerDatabase("postgresql:///branch_b?host=/run/pg"), "database 'branch_b' on server '/run/pg'");
    EXPECT_EQ(DescribeServerDatabase("postgresql://u:p@h/d?bogus=1").find("p@"), std::string::npos);
    EXPECT_TRUE(IsServerDatabaseUri("PostgreSQL://h/d"));
    EXPECT_TRUE(IsServerDatabaseUri("postgres://h/d"));
    EXPECT_FALSE(IsServerDatabaseUri("demo/postgresql.db"));
}

TEST(PgDescription, ShownLocationsKeepEverythingButThePassword) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"postgresql://clerk:s3cret@db.example:5433/branch_a", "postgresql://clerk@db.example:5433/branch_a"},
        {"postgres://clerk@db/b?password=s3cret&sslmode=require", "postgres://clerk@db/b?sslmode=require"},
        {"postgresql:///b?host=/run/pg&PASSWORD=x", "postgresql:///b?host=/run/pg"},
        {"postgresql://db/b?password=x", "postgresql://db/b"},
        {"postgresql://db:5432/b", "postgresql://db:5432/b"},
        {"/data/p:w@d.db", "/data/p:w@d.db"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(WithoutPassword(in), out) << in;
}

TEST(PgDatabase, OpeningAMissingDatabaseNamesItAndHidesThePassword) {
    PgServer& server = PgServer::Shared();
    std::string uri = server.Uri("no_such_branch");
    uri.insert(std::string("postgresql://").size(), "postgres:hunter2@");
    const platform::Error e = ErrorOf([&] { PgDatabase db(uri); });
    EXPECT_EQ(e.Number(), static_cast<int32_t>(ErrorCode::kDatabaseError));
    EXPECT_NE(e.Description().find("database 'no_such_branch'"), std::string::npos) << e.Description();
    EXPECT_NE(e.Description().find(server.Folder()), std::string::npos) << e.Description();
    EXPECT_EQ(e.Description().find("hunter2"), std::string::npos) << e.Description();

    // No server at the address: the client library's reason and its hint, on one line.
    const platform::Error none = ErrorOf([&] { PgDatabase db("postgresql:///x?host=/nonexistent-folder"); });
    EXPECT_NE(none.Description().find("No such file or directory; Is the server running"), std::string::npos)
        << none.Description();
    EXPECT_EQ(none.Description().find_first_of("\n\t"), std::string::npos) << none.Description();
}

TEST(PgDatabase, ParametersRoundTripWithTheirKindsAndATwentyDigitAmountStaysExact) {
    PgDatabase db(PgServer::Shared().NewDatabase("pgdb"));
    db.Exec("CREATE TABLE t (FAmount NUMERIC(28,2), FDate TIMESTAMP, FQty INTEGER, FNote VARCHAR(40))");
    const std::vector<Variant> row = {Variant(Decimal::Parse("12345678901234567890.12")),
                                      Variant(Date::FromParts(2026, 12, 7, 8, 9, 10)), Variant(int32_t{42}),
                                      Variant("O'Brien; DROP TABLE t")};
    db.Query("INSERT INTO t VALUES ($1, $2, $3, $4)", row);
    db.Query("INSERT INTO t VALUES ($1, $2, $3, $4)", std::vector<Variant>(4, Variant::Null()));
    const auto rs = PgRecordSet(db.Query("SELECT FAmount, FDate, FQty, FNote FROM t ORDER BY FQty"),
                                {"FAmount", "", "FQty", "FNote"});
    ASSERT_EQ(rs->RecordCount(), 2);
    EXPECT_EQ(rs->Field(0).name, "FAmount");
    EXPECT_EQ(rs->Field(1).name, "fdate");  // no name given: the server's own
    for (size_t c = 0; c < row.size(); ++c) EXPECT_EQ(rs->Value(c), row[c]) << c;
    rs->MoveNext();
    for (size_t c = 0; c < row.size(); ++c) EXPECT_EQ(rs->Value(c).Type(), VarType::kNull) << c;

    // The client library would send a text only up to a NUL character: it is refused whole.
    const platform::Error e = ErrorOf([&] {
        db.Query("INSERT INTO t (FNote) VALUES ($1)", {Variant(std::string("PO-1\0PO-2", 9))});
    });
    EXPECT_EQ(e.Code(), platform::ErrorCode::kBadInput);
    EXPECT_NE(e.Description().find("PO-1\\x00PO-2"), std::string::npos) << e.Description();
    EXPECT_EQ(db.Query("SELECT count(*) FROM t").Value(0, 0), Variant(int32_t{2}));
}

TEST(PgDatabase, AFailedTransactionLeavesNothingAndTheConnectionUsable) {
    const std::unique_ptr<Database> db = OpenDatabase(PgServer::Shared().NewDatabase("pgdb"));
    db->Exec("CREATE TABLE t (FQty NUMERIC(5,2))");
    const platform::Error e = ErrorOf([&] {
        InTransaction(*db, [&] {
            db->Exec("INSERT INTO t VALUES (1)");
            db->Exec("INSERT INTO t VALUES (123456)");  // beyond NUMERIC(5,2): the server refuses
        });
    });
    EXPECT_NE(e.Description().find("numeric field overflow"), std::string::npos) << e.Description();
    EXPECT_FALSE(db->InTransaction());
    EXPECT_EQ(db->Query("SELECT count(*) FROM t")->Value(0).ToLong(), 0);
}

}  // namespace
}  // namespace orba::hostkit
