// Two branches exchanging over HTTPS on loopback, with certificates made here: a pull saves at
// B what A holds for it and A marks what B's receipt acknowledges; only pinned, current
// certificates are served; plain HTTP gets no answer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <thread>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <httplib.h>

#include <QApplication>
#include <QTimer>

#include "apps/orbabt/cmd_browse.h"
#include "apps/orbabt/net/exchange_log.h"
#include "apps/orbabt/net/pinning.h"
#include "exchange/gzip.h"
#include "exchange/transport.h"
#include "host/variant_json.h"
#include "host/variant_dictionary.h"
#include "host/variant_vector.h"
#include "hostkit/database.h"
#include "hostkit/hostkit.h"
#include "hostkit/login_string.h"
#include "support/qt_app.h"
#include "ui/browse/browse_tools.h"
#include "ui/browse/frm_browse_base.h"
#include "hostkit/sample_data.h"
#include "hostkit/schema.h"
#include "support/branch_env.h"
#include "support/hostile_peers.h"
#include "support/pg_server.h"

namespace orba::apps {

using namespace orba::exchange;
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A self-signed certificate for `name`, valid from `from_s` to `to_s` seconds from now.
void MakeCertificate(const fs::path& dir, const std::string& name, long from_s = -60, long to_s = 86400) {
    static long serial = 1;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), &X509_free);
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), from_s);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), to_s);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* subject = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(name.c_str()),
                               -1, -1, 0);
    X509_set_issuer_name(cert.get(), subject);
    X509_sign(cert.get(), key.get(), EVP_sha256());
    std::unique_ptr<FILE, decltype(&std::fclose)> pem(std::fopen((dir / (name + ".pem")).c_str(), "w"), &std::fclose);
    PEM_write_X509(pem.get(), cert.get());
    std::unique_ptr<FILE, decltype(&std::fclose)> pk(std::fopen((dir / (name + ".key")).c_str(), "w"), &std::fclose);
    PEM_write_PrivateKey(pk.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    fs::permissions(dir / (name + ".key"), fs::perms::owner_read | fs::perms::owner_write);
}

std::string Slurp(const fs::path& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
        std::fclose(f);
    }
    return text;
}

fs::path Program() { return fs::read_symlink("/proc/self/exe").parent_path() / "orbabt"; }


// A link between the client and the service that breaks as a test asks: it relays loopback
// connections and does the fault to the connection numbered `broken` (1 is the first).
class FaultyLink {
public:
    enum class Fault {
        kDropAtOnce,   // closes the connection before anything passes
        kCutAnswer,    // passes the request, closes after `bytes` bytes of the answer
        kHold,         // passes nothing and keeps the connection open until the link ends
    };
    // `before_broken`, when given, runs when the broken connection opens, before anything of
    // it passes.
    FaultyLink(int service_port, int broken, Fault fault, size_t bytes = 0, std::function<void()> before_broken = {})
        : service_port_(service_port), broken_(broken), fault_(fault), bytes_(bytes),
          before_broken_(std::move(before_broken)) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = Loopback(0);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 8);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        accepter_ = std::thread([this] { Accept(); });
    }
    ~FaultyLink() {
        stop_ = true;
        shutdown(listener_, SHUT_RDWR);
        accepter_.join();
        for (std::thread& relay : relays_) relay.join();
        close(listener_);
    }
    int Port() const { return port_; }
    int Connections() const { return connections_; }
    // Waits until the client has opened `n` connections.
    bool WaitFor(int n) const {
        for (int i = 0; i < 300 && connections_ < n; ++i) usleep(20000);
        return connections_ >= n;
    }

private:
    static sockaddr_in Loopback(int port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return address;
    }
    void Accept() {
        for (;;) {
            const int client = accept(listener_, nullptr, nullptr);
            if (client < 0 || stop_) break;
            const int number = ++connections_;
            relays_.emplace_back([this, client, number] { Relay(client, number); });
        }
    }
    void Relay(int client, int number) {
        const int service = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = Loopback(service_port_);
        const bool broken = number == broken_;
        if (broken && before_broken_) before_broken_();
        if (!(broken && fault_ == Fault::kDropAtOnce) &&
            connect(service, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            size_t answered = 0;
            pollfd ends[2] = {{client, POLLIN, 0}, {service, POLLIN, 0}};
            while (!stop_) {
                if (poll(ends, 2, 50) <= 0) continue;
                if (broken && fault_ == Fault::kHold) continue;
                char buffer[4096];
                const int from = (ends[0].revents & (POLLIN | POLLHUP)) ? 0 : 1;
                if (!(ends[from].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                ssize_t n = read(ends[from].fd, buffer, sizeof buffer);
                if (n <= 0) break;
                if (from == 1 && broken && fault_ == Fault::kCutAnswer) {
                    if (answered + static_cast<size_t>(n) >= bytes_) break;
                    answered += static_cast<size_t>(n);
                }
                if (write(ends[1 - from].fd, buffer, static_cast<size_t>(n)) != n) break;
            }
        }
        close(service);
        close(client);
    }

    int service_port_, broken_;
    Fault fault_;
    size_t bytes_;
    std::function<void()> before_broken_;
    int listener_ = -1, port_ = 0;
    std::atomic<int> connections_{0};
    std::atomic<bool> stop_{false};
    std::thread accepter_;
    std::vector<std::thread> relays_;
};

class NetworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The exchange logs of server databases go to the program's data folder: this test's.
        const char* data_home = std::getenv("XDG_DATA_HOME");
        data_home_before_ = data_home ? std::optional<std::string>(data_home) : std::nullopt;
        setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        MakeBranches();
        for (const char* name : {"a", "b", "c", "stranger"}) MakeCertificate(dir_.Path(), name);
        MakeCertificate(dir_.Path(), "b-expired", -7200, -3600);
        WritePeers("b.pem");
    }
    void TearDown() override {
        StopService();
        if (data_home_before_) setenv("XDG_DATA_HOME", data_home_before_->c_str(), 1); else unsetenv("XDG_DATA_HOME");
    }

    // Fresh sample databases of both branches: A's in `a_`, B's in `b_` (each a file, or a
    // server database).
    void MakeBranches(int orders = 12, int lines = 3) {
        if (!b_.starts_with("postgres")) fs::remove(dir_ / "b.db");
        if (!a_.starts_with("postgres")) fs::remove(dir_ / "a.db");
        for (const auto& [location, branch] : {std::pair{a_, 1}, std::pair{b_, 2}}) {
            hostkit::SampleOptions o;
            o.branch = branch;
            o.orders = orders;
            o.notices = 8;
            o.returns = 6;
            o.lines = lines;
            o.seed = static_cast<uint64_t>(branch);
            hostkit::CreateSampleDatabase(location.starts_with("postgres") ? location : (dir_ / location).string(), o);
        }
    }

    void WritePeers(const std::string& b_certificate) {
        std::unique_ptr<FILE, decltype(&std::fclose)> f(std::fopen((dir_ / "peers.json").c_str(), "w"), &std::fclose);
        std::fprintf(f.get(), "{\"peers\": [{\"branch\": \"01.002\", \"certificate\": \"%s\"}]}",
                     b_certificate.c_str());
    }

    // Starts A's service (or the one of `db`) on a free loopback port (or `listen`) and waits
    // until it says where it listens.
    void StartService(const std::vector<std::string>& more = {}, std::string db = {},
                      std::string listen = "127.0.0.1:0") {
        if (db.empty()) db = a_;
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        service_ = fork();
        if (service_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            const int err = open((dir_ / "serve.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, STDERR_FILENO);
            chdir(dir_.Path().c_str());
            std::vector<std::string> args = {"orbabt", "serve", "--db", db, "--listen", listen, "--cert",
                                             "a.pem", "--key", "a.key", "--peers", "peers.json"};
            args.insert(args.end(), more.begin(), more.end());
            std::vector<char*> argv;
            for (std::string& arg : args) argv.push_back(arg.data());
            argv.push_back(nullptr);
            execv(Program().c_str(), argv.data());
            _exit(127);
        }
        close(out[1]);
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        const size_t colon = line.rfind(':');
        ASSERT_NE(colon, std::string::npos) << line << Slurp(dir_ / "serve.err");
        port_ = std::stoi(line.substr(colon + 1));
        // "Administration on http://127.0.0.1:PORT (...)" follows when asked for.
        if (std::find(more.begin(), more.end(), "--admin-listen") != more.end()) {
            line.clear();
            while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
            const size_t at = line.find("127.0.0.1:");
            ASSERT_NE(at, std::string::npos) << line << Slurp(dir_ / "serve.err");
            admin_port_ = std::stoi(line.substr(at + 10));
        }
        close(out[0]);
    }

    int StopService(int signal = SIGTERM) {
        if (service_ <= 0) return -1;
        kill(service_, signal);
        int status = 0;
        waitpid(service_, &status, 0);
        service_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Runs orbabt pull at B; returns its exit status, its output in `out`.
    int Pull(const std::string& cert, const std::string& peer_cert, std::string& out, int port = 0,
             const std::string& more = "") {
        return Orbabt(PullArgs(cert, peer_cert, port) + more, out);
    }
    std::string PullArgs(const std::string& cert = "b", const std::string& peer_cert = "a.pem", int port = 0) {
        return "pull --db b.db --from https://127.0.0.1:" + std::to_string(port ? port : port_) + " --cert " + cert +
               ".pem --key " + cert + ".key --peer 01.001=" + peer_cert + " --kept kept ";
    }

    // Runs orbabt with `args` in the test's folder; returns its exit status, its output in `out`.
    // With `of_program` false, `args` is the whole command.
    int Orbabt(const std::string& args, std::string& out, bool of_program = true) {
        const std::string program = of_program ? "'" + Program().string() + "' " : "";
        const std::string command = "cd '" + dir_.Path().string() + "' && " + program + args + " >run.out 2>&1";
        const int raw = std::system(command.c_str());
        out = Slurp(dir_ / "run.out");
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }

    int64_t Count(const std::string& file, const std::string& sql) {
        return hostkit::OpenDatabase(Location(file))->Query(sql)->Value(0).ToLong();
    }
    std::string Location(const std::string& file) {
        if (file == "a.db" && a_.starts_with("postgres")) return a_;
        if (file == "b.db" && b_.starts_with("postgres")) return b_;
        return (dir_ / file).string();
    }
    // The exchange log of a branch database: beside a file, in the data folder for a server's.
    fs::path ExchangeLogOf(const std::string& file) {
        const std::string location = Location(file);
        const fs::path folder = location.starts_with("postgres")
                                    ? dir_ / "data" / "OrbaBillTransmit" / net::ServerExchangeFolderName(location)
                                    : fs::path(location + ".exchanges");
        return folder / "exchanges.jsonl";
    }

    // The bills at A addressed to B, approved and not yet sent.
    int64_t WaitingForB() {
        return Count("a.db", "SELECT (SELECT count(*) FROM POOrder WHERE FRelateBrID=2 AND FStatus IN (1,2) AND "
                             "(FTranStatus IS NULL OR FTranStatus<>1)) + (SELECT count(*) FROM SEOutStock WHERE "
                             "FRelateBrID=2 AND FStatus IN (1,2) AND (FTranStatus IS NULL OR FTranStatus<>1))");
    }

    // Each of the `sent` bills that waited for B is held at B exactly once, and marked at A.
    void ExpectEachBillOnceAndMarked(int64_t sent) {
        EXPECT_GT(sent, 0);
        EXPECT_EQ(WaitingForB(), 0);
        EXPECT_EQ(Count("b.db", "SELECT count(*) FROM t_RcvBill"), sent);
        EXPECT_EQ(Count("b.db", "SELECT count(*) FROM (SELECT DISTINCT FTranType, FBillInterID FROM t_RcvBill) x"),
                  sent);
    }

    // Runs orbabt with `args` in the test's folder without waiting for it.
    pid_t StartOrbabt(const std::string& args) {
        const pid_t pid = fork();
        if (pid == 0) {
            const std::string command = "cd '" + dir_.Path().string() + "' && exec '" + Program().string() + "' " +
                                        args + " >run.out 2>&1";
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        return pid;
    }

    void ExchangeBothWays();

    std::string a_ = "a.db";
    std::string b_ = "b.db";
    std::optional<std::string> data_home_before_;
    TempDir dir_;
    pid_t service_ = 0;
    int port_ = 0;
    int admin_port_ = 0;
};

// B pulls what A holds for it, then pushes its own bills for A to A's service: each bill is
// saved once at the other branch and marked once where it was made.
void NetworkTest::ExchangeBothWays() {
    const std::string waiting = "SELECT count(*) FROM POOrder WHERE FRelateBrID=2 AND FStatus IN (1,2) AND "
                                "(FTranStatus IS NULL OR FTranStatus<>1)";
    const int64_t orders_for_b = Count("a.db", waiting);
    ASSERT_GT(orders_for_b, 0);
    // The notices at `from` addressed to branch `to`, approved and not yet sent, per type.
    const auto notices = [&](const std::string& from, int to) {
        std::map<int, int64_t> n;
        for (const int type : {83, 82}) {
            n[type] = Count(from, fmt::format("SELECT count(*) FROM SEOutStock WHERE FStatus IN (1,2) AND FRelateBrID={} "
                                              "AND FTranType={} AND (FTranStatus IS NULL OR FTranStatus<>1)", to, type));
        }
        return n;
    };
    // Each notice package carries the notices of the other type too: its line counts them as
    // left to their own package, never as not saved, and they fail no exchange.
    const auto expect_notices_apart = [](const std::string& out, std::map<int, int64_t> n, bool held) {
        ASSERT_GT(n[83] + n[82], 0);
        for (const auto& [head, own, other, left] : {std::tuple{"502 delivery notices  ", 83, "return-notice", 82},
                                                     std::tuple{"503 return notices    ", 82, "delivery-notice", 83}}) {
            const std::string outcome = held ? fmt::format("saved 0, updated 0, already held {}", n[own])
                                             : fmt::format("saved {}, updated 0, already held 0", n[own]);
            EXPECT_NE(out.find(fmt::format("{}{}, not saved 0, left to the {} package {}\n", head, outcome, other, n[left])),
                      std::string::npos) << out;
        }
    };
    const auto for_b = notices("a.db", 2);
    // An exchange whose receipt never reached A: B saved the bills, A did not mark them.
    std::string out;
    ASSERT_EQ(Orbabt("request --types 501 502 503 -o rq.json", out), 0) << out;
    ASSERT_EQ(Orbabt("package --db '" + Location("a.db") + "' --requests rq.json --to 01.002 --to-name 苏州锦程精密机械有限公司 -o lost.json",
                     out), 0) << out;
    ASSERT_EQ(Orbabt("unpackage --db b.db lost.json", out), 0) << out;
    expect_notices_apart(out, for_b, false);
    ASSERT_EQ(Count("a.db", waiting), orders_for_b);
    // The next pull gets them again; B answers "already held" and A marks them.
    StartService();
    ASSERT_EQ(Pull("b", "a.pem", out), 0) << out << Slurp(dir_ / "serve.err");
    expect_notices_apart(out, for_b, true);
    EXPECT_NE(Slurp(ExchangeLogOf("b.db")).find(R"("not_saved":0,"in_other_package":)" + std::to_string(for_b.at(82))),
              std::string::npos);
    EXPECT_EQ(Count("a.db", waiting), 0) << out;
    EXPECT_EQ(Count("b.db", "SELECT count(*) FROM t_RcvBill WHERE FTranType=71"), orders_for_b);
    // Nothing is left to send: a second pull saves and marks nothing more.
    ASSERT_EQ(Pull("b", "a.pem", out), 0) << out;
    EXPECT_EQ(Count("b.db", "SELECT count(*) FROM t_RcvBill WHERE FTranType=71"), orders_for_b);

    const std::string waiting_at_b = "SELECT count(*) FROM POOrder WHERE FRelateBrID=1 AND FStatus IN (1,2) AND "
                                     "(FTranStatus IS NULL OR FTranStatus<>1)";
    const int64_t orders_for_a = Count("b.db", waiting_at_b);
    ASSERT_GT(orders_for_a, 0);
    ASSERT_EQ(Orbabt("package --db b.db --requests rq.json --to 01.001 --to-name 上海锦程实业有限公司 -o b2a.json", out), 0) << out;
    const auto for_a = notices("b.db", 1);
    const std::string push = "push --db b.db --to https://127.0.0.1:" + std::to_string(port_) +
                             " --cert b.pem --key b.key --peer 01.001=a.pem b2a.json";
    ASSERT_EQ(Orbabt(push, out), 0) << out << Slurp(dir_ / "serve.err");
    expect_notices_apart(out, for_a, false);
    EXPECT_EQ(Count("b.db", waiting_at_b), 0) << out;
    EXPECT_EQ(Count("a.db", "SELECT count(*) FROM t_RcvBill WHERE FTranType=71"), orders_for_a);
    // The same list pushed again: held already, nothing saved twice.
    ASSERT_EQ(Orbabt(push, out), 0) << out;
    EXPECT_EQ(Count("a.db", "SELECT count(*) FROM t_RcvBill WHERE FTranType=71"), orders_for_a);
    EXPECT_EQ(StopService(), 0);
}

TEST_F(NetworkTest, PullAndPushMoveEachBillOnceAndMarkItWhereItWasMade) {
    ExchangeBothWays();
    // What the service shows of itself after a restart: its branch, the bills waiting for B
    // (none now) and, from the exchange log, when B last exchanged with it.
    std::string out;
    StartService();
    ASSERT_EQ(Orbabt("status --from https://127.0.0.1:" + std::to_string(port_) +
                         " --cert b.pem --key b.key --peer 01.001=a.pem",
                     out),
              0)
        << out;
    EXPECT_NE(out.find(R"("branch":{"number":"01.001")"), std::string::npos) << out;
    EXPECT_NE(out.find(R"("waiting":{"501":0,"502":0,"503":0})"), std::string::npos) << out;
    EXPECT_NE(out.find(R"("last_exchange":"20)"), std::string::npos) << out;
    // Both ends logged the pull, with what moved, each in the log of its own database.
    const std::string log_b = Slurp(ExchangeLogOf("b.db"));
    EXPECT_NE(log_b.find(R"("peer":"01.001","certificate":"sha256:)"), std::string::npos) << log_b;
    EXPECT_EQ(log_b.find(R"("direction":"served)"), std::string::npos) << log_b;
    const std::string log_a = Slurp(ExchangeLogOf("a.db"));
    EXPECT_NE(log_a.find(R"("direction":"served receipt")"), std::string::npos) << log_a;
}

TEST_F(NetworkTest, AServiceOnTheServerDatabaseExchangesWithAFileBranch) {
    a_ = orba::testing::PgServer::Shared().NewDatabase("net_a");
    MakeBranches();
    ExchangeBothWays();
    EXPECT_NE(Slurp(ExchangeLogOf("a.db")).find(R"("direction":"served list")"), std::string::npos);
}

// The link lost, or either side killed, at each step of a pull; the next pull completes the
// exchange, and in the end every bill for B is held there once and marked at A.
TEST_F(NetworkTest, EachBillArrivesOnceWhateverBreaksDuringAPull) {
    using Fault = FaultyLink::Fault;
    enum class Kill { kNobody, kClient, kService };
    struct Case {
        const char* what;
        int connection;  // 1: the request and its list, 2: the receipt
        Fault fault;
        size_t bytes;
        Kill kill;
        const char* locked;  // a database held locked by another process meanwhile
        const char* retries;
        int status;
        const char* says;
    } cases[] = {
        {"link lost before the list arrives", 1, Fault::kDropAtOnce, 0, Kill::kNobody, "", "0", 1, "did not answer"},
        // The list comes compressed, ending a few kilobytes after the handshake's bytes.
        {"link lost while the list arrives", 1, Fault::kCutAnswer, 3000, Kill::kNobody, "", "0", 1, "did not answer"},
        {"link lost once, the retry gets through", 1, Fault::kDropAtOnce, 0, Kill::kNobody, "", "2", 0,
         "trying again in 0.1 s (1 of 2)"},
        {"link lost after B saved, before A has the receipt", 2, Fault::kDropAtOnce, 0, Kill::kNobody, "", "0", 1,
         "The receipt is kept as"},
        {"link lost while the receipt is answered", 2, Fault::kCutAnswer, 1, Kill::kNobody, "", "0", 1,
         "The receipt is kept as"},
        {"B killed while saving", 1, Fault::kCutAnswer, SIZE_MAX, Kill::kClient, "b.db", "0", -1, ""},
        {"B killed before its receipt went", 2, Fault::kHold, 0, Kill::kClient, "", "0", -1, ""},
        {"A killed while marking", 2, Fault::kCutAnswer, SIZE_MAX, Kill::kService, "a.db", "0", 1,
         "The receipt is kept as"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MakeBranches();
        const int64_t sent = WaitingForB();
        fs::remove_all(dir_ / "kept");
        StartService();
        std::string out;
        {
            // A writer waits for the lock. The service records what it packaged, so A is locked
            // only once its receipt is on its way.
            std::unique_ptr<hostkit::Database> lock;
            if (*c.locked) lock = hostkit::OpenDatabase(Location(c.locked));
            if (lock && c.kill == Kill::kClient) lock->Begin();
            FaultyLink link(port_, c.connection, c.fault, c.bytes, [&] {
                if (lock && c.kill == Kill::kService) lock->Begin();
            });
            const pid_t client = StartOrbabt(PullArgs("b", "a.pem", link.Port()) + " --timeout 20 --retries " +
                                             c.retries + " --retry-wait 0.1");
            if (c.kill != Kill::kNobody) {
                ASSERT_TRUE(link.WaitFor(c.connection));
                usleep(700000);  // the side to kill is now waiting in the step named
                if (c.kill == Kill::kClient) kill(client, SIGKILL);
                if (c.kill == Kill::kService) StopService(SIGKILL);
            }
            int raw = 0;
            waitpid(client, &raw, 0);
            out = Slurp(dir_ / "run.out");
            const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            EXPECT_EQ(status, c.status) << out;
            EXPECT_NE(out.find(c.says), std::string::npos) << out;
        }
        if (service_ == 0) StartService();
        const bool kept = std::string(c.says) == "The receipt is kept as";
        if (kept) fs::copy(dir_ / "kept", dir_ / "kept-copy", fs::copy_options::overwrite_existing | fs::copy_options::recursive);
        ASSERT_EQ(Pull("b", "a.pem", out), 0) << out << Slurp(dir_ / "serve.err");
        if (kept) {
            EXPECT_NE(out.find("Delivering the receipt kept"), std::string::npos) << out;
            EXPECT_TRUE(fs::is_empty(dir_ / "kept"));
            // The same receipt delivered twice marks nothing more and fails nothing.
            fs::copy(dir_ / "kept-copy", dir_ / "kept", fs::copy_options::overwrite_existing | fs::copy_options::recursive);
            ASSERT_EQ(Pull("b", "a.pem", out), 0) << out << Slurp(dir_ / "serve.err");
            EXPECT_NE(out.find("Delivering the receipt kept"), std::string::npos) << out;
        }
        ExpectEachBillOnceAndMarked(sent);
        StopService();
    }
}

TEST_F(NetworkTest, OnlyAPinnedCurrentCertificateIsServedAndTheClientChecksTheService) {
    // The expired certificate of B is pinned too, so that it is refused for its dates alone.
    std::unique_ptr<FILE, decltype(&std::fclose)> f(std::fopen((dir_ / "peers.json").c_str(), "w"), &std::fclose);
    std::fprintf(f.get(), "{\"peers\": [{\"branch\": \"01.002\", \"certificate\": \"b.pem\"}, {\"branch\": \"01.003\", "
                          "\"certificate\": \"b-expired.pem\"}]}");
    f.reset();
    StartService();
    struct Case {
        const char* what;
        std::string cert, peer_cert, service_log;
    } cases[] = {{"an unknown client", "stranger", "a.pem", "not one of the pinned ones"},
                 {"an expired client", "b-expired", "a.pem", "has expired"},
                 {"a service that is not the pinned one", "b", "stranger.pem", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out;
        EXPECT_EQ(Pull(c.cert, c.peer_cert, out, 0, "--retries 0"), 1) << out;
        EXPECT_NE(out.find("did not answer"), std::string::npos) << out;
        if (!c.service_log.empty()) {
            const std::string log = Slurp(dir_ / "serve.err");
            EXPECT_NE(log.find(c.service_log), std::string::npos) << log;
            EXPECT_NE(log.find("certificate sha256:"), std::string::npos) << log;
        }
    }
    EXPECT_FALSE(hostkit::OpenDatabase((dir_ / "b.db").string())->HasTable("t_RcvBill"));
    // Plain HTTP is no way in: no HTTP answer comes back.
    const int sock = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string plain = "GET /v1/status HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_GT(write(sock, plain.data(), plain.size()), 0);
    char answer[64] = {};
    const ssize_t n = read(sock, answer, sizeof answer - 1);
    close(sock);
    EXPECT_TRUE(n <= 0 || std::string(answer, static_cast<size_t>(n)).rfind("HTTP/", 0) != 0);
}

// A body over the service's input limit is refused with a message, and a client that sends a
// byte now and then holds no one else up.
// The service refuses to start with a certificate that ended or is not yet in force, and warns
// while its end is within the days asked for.
TEST_F(NetworkTest, TheServiceWarnsBeforeItsCertificateEndsAndRefusesOneOutOfForce) {
    constexpr long kDay = 86400;
    const struct {
        const char* what;
        long from_s, to_s;
        std::vector<std::string> more;
        bool starts;
        std::string says;  // on standard error; empty: no warning
    } cases[] = {
        {"ended an hour ago", -7200, -3600, {}, false, "ended on"},
        {"in force from tomorrow", kDay, 30 * kDay, {}, false, "is in force only from"},
        {"ends in ten days", -60, 10 * kDay + 600, {}, true, "in 10 days"},
        {"ends in forty days, warned from sixty", -60, 40 * kDay + 600, {"--expiry-warning-days", "60"}, true,
         "in 40 days"},
        {"ends in forty days, warned from thirty", -60, 40 * kDay + 600, {}, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MakeCertificate(dir_.Path(), "a", c.from_s, c.to_s);
        std::string err;
        if (!c.starts) {
            EXPECT_EQ(Orbabt("serve --db '" + Location("a.db") +
                                 "' --listen 127.0.0.1:0 --cert a.pem --key a.key --peers peers.json",
                             err),
                      1);
        } else {
            StartService(c.more);
            EXPECT_EQ(StopService(), 0);
            err = Slurp(dir_ / "serve.err");
        }
        if (c.says.empty()) {
            EXPECT_EQ(err.find("certificate"), std::string::npos) << err;
        } else {
            EXPECT_NE(err.find("The service's certificate 'a.pem'"), std::string::npos) << err;
            EXPECT_NE(err.find(c.says), std::string::npos) << err;
        }
    }
}

// The administration address: health while the database answers and the certificate is in
// force, and metrics that a Prometheus text parser reads with the counts of a known exchange.
TEST_F(NetworkTest, TheAdministrationAddressAnswersHealthAndMetrics) {
    if (a_.starts_with("postgres")) GTEST_SKIP() << "the lock is taken on a database file";
    const int64_t orders_for_b = Count("a.db", "SELECT count(*) FROM POOrder WHERE FRelateBrID=2 AND FStatus IN (1,2)");
    ASSERT_GT(orders_for_b, 0);
    StartService({"--admin-listen", "0"});
    std::string out;
    ASSERT_EQ(Pull("b", "a.pem", out), 0) << out << Slurp(dir_ / "serve.err");
    httplib::Client admin("127.0.0.1", admin_port_);
    auto health = admin.Get("/v1/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200) << health->body;
    EXPECT_NE(health->body.find("\"status\":\"ok\""), std::string::npos) << health->body;

    auto metrics = admin.Get("/metrics");
    ASSERT_TRUE(metrics);
    ASSERT_EQ(metrics->status, 200);
    {
        std::unique_ptr<FILE, decltype(&std::fclose)> f(std::fopen((dir_ / "metrics.txt").c_str(), "w"), &std::fclose);
        std::fputs(metrics->body.c_str(), f.get());
    }
    ASSERT_EQ(Orbabt("/usr/bin/python3 -c 'import sys\n"
                     "from prometheus_client.parser import text_string_to_metric_families as parse\n"
                     "for f in parse(sys.stdin.read()):\n"
                     "    for s in f.samples:\n"
                     "        print(s.name, \",\".join(k + \"=\" + v for k, v in sorted(s.labels.items())), s.value)\n"
                     "' < metrics.txt",
                     out, false),
              0)
        << out << metrics->body;
    for (const std::string& sample :
         std::vector<std::string>{"orbabt_exchanges_total direction=served request,peer=01.002,result=ok 1.0\n",
          "orbabt_exchanges_total direction=served receipt,peer=01.002,result=ok 1.0\n",
          "orbabt_bills_total outcome=marked,type=501 " + std::to_string(orders_for_b) + ".0\n",
          "orbabt_bills_total outcome=sent,type=501 " + std::to_string(orders_for_b) + ".0\n",
          std::string("orbabt_kept_receipts  0.0\n"),
          std::string("orbabt_request_duration_seconds_count path=/v1/requests 1.0\n")}) {
        EXPECT_NE(out.find(sample), std::string::npos) << sample << out;
    }
    EXPECT_NE(out.find("orbabt_certificate_expiry_timestamp_seconds file=a.pem,role=service "), std::string::npos);

    // Every related branch's status, as JSON and as a page in the browser's language.
    auto status = admin.Get("/v1/status", {{"Accept", "application/json"}});
    ASSERT_TRUE(status);
    EXPECT_NE(status->body.find("\"branch\":\"01.002\""), std::string::npos) << status->body;
    EXPECT_NE(status->body.find("\"direction\":\"served receipt\""), std::string::npos) << status->body;
    EXPECT_NE(status->body.find("\"last_success\":{"), std::string::npos) << status->body;
    for (const auto& [language, says] : {std::pair{"zh-CN,zh;q=0.9,en;q=0.8", "最近成功"}, {"en-US,en", "Last success"}}) {
        status = admin.Get("/v1/status", {{"Accept", "text/html"}, {"Accept-Language", language}});
        ASSERT_TRUE(status);
        EXPECT_NE(status->body.find(says), std::string::npos) << language;
    }

    // Another process holds the database: unavailable, and usable again once it lets go.
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open((dir_ / "a.db").c_str(), &holder), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    health = admin.Get("/v1/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 503);
    EXPECT_NE(health->body.find("database"), std::string::npos) << health->body;
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    for (int i = 0; i < 50 && (health = admin.Get("/v1/health")) && health->status != 200; ++i) usleep(100000);
    EXPECT_EQ(health->status, 200) << health->body;
    EXPECT_EQ(StopService(), 0);

    // A certificate that ends while the service runs.
    MakeCertificate(dir_.Path(), "a", -60, 2);
    StartService({"--admin-listen", "127.0.0.1:0"});
    sleep(3);
    httplib::Client later("127.0.0.1", admin_port_);
    health = later.Get("/v1/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 503);
    EXPECT_NE(health->body.find("ended on"), std::string::npos) << health->body;
    EXPECT_EQ(StopService(), 0);
}

TEST_F(NetworkTest, TheServiceRefusesABodyOverItsLimitAndServesOthersBesideASlowClient) {
    MakeBranches(3000, 8);
    StartService({"--max-input-mb", "1"});
    std::string out;
    ASSERT_EQ(Orbabt("request --types 501 502 503 -o rq.json", out), 0) << out;
    ASSERT_EQ(Orbabt("package --db b.db --requests rq.json --to 01.001 --to-name 上海锦程实业有限公司 -o big.json", out),
              0) << out;
    ASSERT_GT(fs::file_size(dir_ / "big.json"), 1u << 20);
    EXPECT_EQ(Orbabt("push --db b.db --to https://127.0.0.1:" + std::to_string(port_) +
                         " --cert b.pem --key b.key --peer 01.001=a.pem --retries 0 big.json",
                     out),
              1);
    EXPECT_NE(out.find("refused /v1/lists (413)"), std::string::npos) << out;

    std::atomic<bool> done{false};
    std::thread slow([&] {
        const int sock = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port_));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            for (const char* byte = "\x16\x03\x01\x02\x00\x01"; *byte && !done; ++byte) {
                if (write(sock, byte, 1) != 1) break;
                sleep(1);
            }
        }
        close(sock);
    });
    EXPECT_EQ(Pull("b", "a.pem", out), 0) << out;
    done = true;
    slow.join();
    EXPECT_EQ(StopService(), 0);
}

// Bodies travel gzip-compressed both ways, and the service's limit counts the text a
// compressed body holds: a small body that would inflate far beyond it is refused as one over
// the limit is. The program's client asks for compressed answers, sends its bodies compressed,
// and sends them plain to a service that cannot read them (415).
TEST_F(NetworkTest, BodiesTravelCompressedAndTheLimitCountsTheTextTheyHold) {
    StartService({"--max-input-mb", "1"});
    std::string out;
    ASSERT_EQ(Orbabt("request --types 501 502 503 -o rq.json", out), 0) << out;
    const std::string request = Slurp(dir_ / "rq.json");
    httplib::SSLClient client("127.0.0.1", port_, (dir_ / "b.pem").string(), (dir_ / "b.key").string());
    client.enable_server_certificate_verification(false);
    client.set_decompress(false);  // the answer as it came over the wire
    signal(SIGPIPE, SIG_IGN);  // a refused body is cut off while it is sent, as orbabt expects
    const std::string too_large = "larger than this service takes (1 MB";
    struct Case {
        const char* what;
        const char* path;
        std::string body;
        bool gzip_body, accept_gzip;
        int status;
        bool gzip_answer;
        std::string says;
    } cases[] = {
        {"a compressed answer asked for", "/v1/requests", request, false, true, 200, true, ""},
        {"a plain answer otherwise", "/v1/requests", request, false, false, 200, false, "\"format\""},
        {"a compressed request", "/v1/requests", GzipText(request), true, false, 200, false, "\"format\""},
        {"32 MB of text in a small compressed body", "/v1/lists", GzipText(std::string(32u << 20, ' ')), true, false,
         413, false, too_large},
        {"a plain body over the limit", "/v1/lists", std::string(2u << 20, ' '), false, false, 413, false, too_large},
        {"a damaged compressed body", "/v1/lists", "\x1f\x8b not gzip", true, false, 400, false, "could not be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        httplib::Headers headers;
        if (c.gzip_body) headers.emplace("Content-Encoding", "gzip");
        headers.emplace("Accept-Encoding", c.accept_gzip ? "gzip" : "identity");
        const httplib::Result result = client.Post(c.path, headers, c.body, "application/json");
        ASSERT_TRUE(result) << httplib::to_string(result.error()) << Slurp(dir_ / "serve.err");
        EXPECT_EQ(result->status, c.status) << result->body;
        EXPECT_EQ(result->get_header_value("Content-Encoding") == "gzip", c.gzip_answer);
        EXPECT_EQ(result->body.starts_with("\x1f\x8b"), c.gzip_answer);
        EXPECT_NE(result->body.find(c.says), std::string::npos) << result->body;
    }
    EXPECT_EQ(StopService(), 0);

    httplib::SSLServer recorder((dir_ / "a.pem").c_str(), (dir_ / "a.key").c_str());
    std::vector<std::string> seen;  // Content-Encoding, Accept-Encoding and the text's start
    recorder.Post("/v1/lists", [&](const httplib::Request& req, httplib::Response& res) {
        seen.push_back(req.get_header_value("Content-Encoding") + "|" + req.get_header_value("Accept-Encoding") +
                       "|" + req.body.substr(0, 1));
        res.status = seen.size() == 1 ? 415 : 400;
    });
    port_ = recorder.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { recorder.listen_after_bind(); });
    ASSERT_EQ(Orbabt("package --db b.db --requests rq.json --to 01.001 --to-name 上海锦程实业有限公司 -o b2a.json", out),
              0) << out;
    EXPECT_EQ(Orbabt("push --db b.db --to https://127.0.0.1:" + std::to_string(port_) +
                         " --cert b.pem --key b.key --peer 01.001=a.pem --retries 0 b2a.json",
                     out),
              1);
    recorder.stop();
    serving.join();
    EXPECT_EQ(seen, (std::vector<std::string>{"gzip|gzip|{", "|gzip|{"})) << out;
}

// A list far beyond the input limit of the side that reads it travels either way, since a
// list goes through a file and only one bill at a time is held to the limit: what pull prints
// of it is what package printed of the same bills, each bill arrives once, and no temporary
// file stays behind at either end.
// Connections that never start TLS, handshakes that stall and request heads sent a byte at a
// time hold none of the service's two workers, although it waits 60 s for a silent client: a
// pull that waits 10 s at most goes through beside 90 of them. A request whose head alone says
// it cannot be answered is answered at once, as HTTP says, instead of after that wait.
TEST_F(NetworkTest, HostileConnectionsHoldNoWorkerAndARequestsHeadIsAnsweredAtOnce) {
    StartService({"--max-connections", "2", "--timeout", "60"});
    const std::string cert = (dir_ / "b.pem").string(), key = (dir_ / "b.key").string();
    orba::testing::HostilePeers hostile(port_, cert, key);
    hostile.Open(30, 30, 30);
    std::string out;
    EXPECT_EQ(Pull("b", "a.pem", out, 0, "--timeout 10 --retries 0"), 0) << out;

    const std::string post = "POST /v1/requests HTTP/1.1\r\nHost: a\r\n";
    const std::string request_999 = R"({"format":"OrbaBillTransmit.DownloadRequest","version":1,)"
                                    R"("created":{"$date":"2026-12-01T10:00:00"},"requests":[{"BillType":999}]})";
    const struct {
        std::string request;
        std::string status;
        std::string also;  // a header, or words of the error, the answer must hold
    } cases[] = {
        {post + "\r\n", "411", "Length"},
        {post + "Content-Length: 99999999999\r\n\r\n", "413", "--max-input-mb"},
        {post + "Content-Length: 12x\r\n\r\n", "400", "Content-Length"},
        {post + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}", "400", "Content-Length"},
        {post + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n{}", "400", "both"},
        {post + "Transfer-Encoding: gzip\r\n\r\n", "501", "chunked"},
        {post + "Content-Encoding: br\r\nContent-Length: 2\r\n\r\n{}", "415", "gzip"},
        {post + "Content-Encoding: gzip, gzip\r\nContent-Length: 2\r\n\r\n{}", "415", "one layer"},
        {"PUT /v1/lists HTTP/1.1\r\nHost: a\r\nContent-Length: 0\r\n\r\n", "405", "Allow: POST\r\n"},
        {"DELETE /v1/status HTTP/1.1\r\nHost: a\r\n\r\n", "405", "Allow: GET, HEAD\r\n"},
        {"OPTIONS /v1/receipts HTTP/1.1\r\nHost: a\r\n\r\n", "405", "Allow: POST\r\n"},
        {"GET /v1/nothing HTTP/1.1\r\nHost: a\r\n\r\n", "404", "/v1/nothing"},
        {"GET /v1/status HTTP/1.1\r\nX-Long: " + std::string(20000, 'a') + "\r\n\r\n", "431", "head"},
        {"GET /v1/status HTTP/2.0\r\n\r\n", "400", "HTTP/1.1"},
        {post + "Connection: close\r\nContent-Length: " + std::to_string(request_999.size()) + "\r\n\r\n" +
             request_999,
         "400",
         "bill type 999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.substr(0, 80));
        const std::string answer = orba::testing::HostilePeers::Exchange(port_, cert, key, c.request);
        EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + c.status + " ")) << answer;
        EXPECT_NE(answer.find(c.also), std::string::npos) << answer;
    }
    // The service still serves after all of it.
    EXPECT_EQ(Orbabt("status --from https://127.0.0.1:" + std::to_string(port_) +
                         " --cert b.pem --key b.key --peer 01.001=a.pem --timeout 10",
                     out),
              0)
        << out;
}

TEST_F(NetworkTest, AListBeyondTheInputLimitTravelsWhenEachBillIsUnderIt) {
    MakeBranches(3000, 8);
    const fs::path tmp = dir_ / "tmp";
    fs::create_directories(tmp);
    const char* was = std::getenv("TMPDIR");
    const std::string tmpdir_before = was ? was : "";
    setenv("TMPDIR", tmp.c_str(), 1);  // the service and the client inherit it
    std::string out;
    ASSERT_EQ(Orbabt("request --types 501 502 503 -o rq.json", out), 0) << out;
    // The lines package prints of a list's packages, and pull of the list it received.
    const auto package_lines = [](const std::string& text) {
        std::string lines;
        for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
            const std::string line = text.substr(at, end - at);
            if (line.find(" of its own type)") != std::string::npos) lines += line + "\n";
        }
        return lines;
    };
    const std::string orders_at_a = "SELECT count(*) FROM t_RcvBill WHERE FTranType=71";
    const int64_t orders_for_a = Count("b.db", "SELECT count(*) FROM POOrder WHERE FRelateBrID=1 AND FStatus IN "
                                               "(1,2) AND (FTranStatus IS NULL OR FTranStatus<>1)");
    struct Case {
        const char* what;
        std::vector<std::string> service;
        std::string list;  // the list made beforehand, to compare with or to push
        std::string package, exchange;
    } cases[] = {
        {"pulled from a service whose own limit it passes too", {"--max-input-mb", "1"}, "a2b.json",
         "package --db '" + Location("a.db") + "' --requests rq.json --to 01.002 --to-name 苏州锦程精密机械有限公司 -o a2b.json",
         "pull --db b.db --from https://127.0.0.1:{port} --cert b.pem --key b.key --peer 01.001=a.pem --kept kept "
         "--max-input-mb 1"},
        {"pushed from a file", {}, "b2a.json",
         "package --db b.db --requests rq.json --to 01.001 --to-name 上海锦程实业有限公司 -o b2a.json",
         "push --db b.db --to https://127.0.0.1:{port} --cert b.pem --key b.key --peer 01.001=a.pem --max-input-mb 1 "
         "b2a.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(Orbabt(c.package, out), 0) << out;
        const std::string packaged = package_lines(out);
        ASSERT_GT(fs::file_size(dir_ / c.list), 1u << 20);
        const int64_t for_b = WaitingForB();
        StartService(c.service);
        std::string exchange = c.exchange;
        if (const size_t at = exchange.find("{port}"); at != std::string::npos) {
            exchange.replace(at, 6, std::to_string(port_));
        }
        ASSERT_EQ(Orbabt(exchange, out), 0) << out << Slurp(dir_ / "serve.err");
        EXPECT_EQ(StopService(), 0);
        if (c.exchange.starts_with("pull")) {
            EXPECT_EQ(package_lines(out), packaged);
            ExpectEachBillOnceAndMarked(for_b);
        } else {
            EXPECT_NE(out.find("acknowledged bills marked transmitted"), std::string::npos) << out;
            EXPECT_EQ(Count("a.db", orders_at_a), orders_for_a);
        }
        EXPECT_TRUE(fs::is_empty(tmp)) << fs::directory_iterator(tmp)->path();
    }
    if (was) setenv("TMPDIR", tmpdir_before.c_str(), 1); else unsetenv("TMPDIR");
}

// The browse window with a service address: the checked types are pulled from it, and the
// chosen bills are pushed to it and marked from its receipt, with no file in between.
TEST_F(NetworkTest, TheBrowseWindowFetchesAndSendsThroughAService) {
    orba::testing::RegisterEverything();
    orba::testing::TestApplication();
    hostkit::SetLoginProperties(hostkit::MakeLoginProperties(Location("b.db")));
    StartService();
    const int64_t waiting = WaitingForB();
    auto act = [](std::function<void(ui::FrmBrowseBase&)> user) {
        QTimer::singleShot(0, [user] {
            if (auto* w = qobject_cast<ui::FrmBrowseBase*>(QApplication::activeModalWidget())) user(*w);
            if (QWidget* still = QApplication::activeModalWidget()) still->close();
        });
    };
    const std::string url = "https://127.0.0.1:" + std::to_string(port_);
    const auto options = [&](const char* mode) {
        const std::string at = dir_.Path().string() + "/";
        return BrowseOptions{at + "b.db", mode, {}, {}, {url, at + "b.pem", at + "b.key", "01.001=" + at + "a.pem", {}, {},
                                                         10, 0, 1}};
    };
    act([](ui::FrmBrowseBase& w) {
        for (const char* type : {"SEOrd", "POIn", "POOut"}) w.SetNodeChecked(type, true);
        w.Bar()->Click(ui::band::kToolBar, ui::tool::kFileDownLoad);
    });
    ASSERT_EQ(RunBrowse(options("download")), 0);
    ExpectEachBillOnceAndMarked(waiting);

    auto picks = platform::MakeRef<host::VariantVector>();
    const auto rows = hostkit::OpenDatabase(Location("b.db"))
                          ->Query("SELECT FInterID FROM POOrder WHERE FStatus=1 AND FRelateBrID=1 AND "
                                  "(FTranStatus IS NULL OR FTranStatus<>1)");
    for (; !rows->Eof(); rows->MoveNext()) {
        auto pick = platform::MakeRef<host::VariantDictionary>();
        pick->Let("FInterID", platform::Variant(int32_t(rows->Value(0).ToLong())));
        pick->Let("FTranType", platform::Variant(int32_t{71}));
        picks->Add(platform::Variant(pick));
    }
    ASSERT_GT(picks->UpperBound(), 0);
    act([&](ui::FrmBrowseBase& w) {
        w.SetNodeChecked("POOrd", true);
        w.FillBillGrid(picks);
        w.Bar()->Click(ui::band::kToolBar, ui::tool::kFileSend);
    });
    ASSERT_EQ(RunBrowse(options("send")), 0);
    EXPECT_EQ(Count("a.db", "SELECT count(*) FROM t_RcvBill WHERE FTranType=71"), picks->UpperBound());
    EXPECT_EQ(Count("b.db", "SELECT count(*) FROM POOrder WHERE FStatus=1 AND FRelateBrID=1 AND FTranStatus=1"),
              picks->UpperBound());
}

// A service that shows branch C's certificate and answers each path with the text a test
// gives it, counting what it was asked; or, for the paths in `ways`, as a hostile service does.
class FakeService {
public:
    enum class Way {
        kText,          // the text, at once
        kEndless,       // bytes without end (until the client leaves, or 64 MB went)
        kGzipBomb,      // gzip-encoded: 64 KB that inflate to 64 MB
        kEmptyDeflate,  // gzip-encoded: empty deflate blocks without end, which inflate to nothing
        kDrip,          // the text one byte every 200 ms
        kStall,         // nothing at all until the client leaves
    };
    explicit FakeService(const fs::path& dir) : server_((dir / "c.pem").c_str(), (dir / "c.key").c_str()) {
        for (const char* path : {"/v1/requests", "/v1/lists", "/v1/receipts"}) {
            server_.Post(path, [this](const httplib::Request& req, httplib::Response& res) { Answer(req, res); });
        }
        server_.Get("/v1/status", [this](const httplib::Request& req, httplib::Response& res) { Answer(req, res); });
        port_ = server_.bind_to_any_port("127.0.0.1");
        serving_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~FakeService() {
        ending_ = true;
        server_.stop();
        serving_.join();
    }
    int Port() const { return port_; }
    int Asked() const { return asked_; }
    // Bytes the hostile ways handed to their connections since the last Reset.
    uint64_t Sent() const { return sent_; }
    void Reset() { sent_ = 0; }
    std::map<std::string, std::string> answers;  // path -> the JSON answered
    std::map<std::string, Way> ways;             // path -> how it is answered (kText when absent)
    std::map<std::string, int> statuses;         // path -> the status answered (200 when absent)

private:
    static constexpr uint64_t kMost = 64u << 20;

    void Answer(const httplib::Request& req, httplib::Response& res) {
        ++asked_;
        res.status = statuses.count(req.path) ? statuses[req.path] : 200;
        const Way way = ways.count(req.path) ? ways[req.path] : Way::kText;
        // Not a type the server would compress again.
        const char* raw = "application/octet-stream";
        switch (way) {
            case Way::kText: res.set_content(answers[req.path], "application/json"); break;
            case Way::kGzipBomb:
                res.set_header("Content-Encoding", "gzip");
                res.set_content(GzipText(std::string(kMost, ' ')), raw);
                break;
            case Way::kEndless:
            case Way::kEmptyDeflate: {
                if (way == Way::kEmptyDeflate) res.set_header("Content-Encoding", "gzip");
                res.set_chunked_content_provider(raw, [this, way, started = false](size_t, httplib::DataSink& sink) mutable {
                    std::string piece;
                    if (way == Way::kEndless) {
                        piece.assign(1 << 16, 'x');
                    } else {
                        // A gzip header, then stored blocks of no bytes, 5 bytes each.
                        if (!started) piece = std::string("\x1f\x8b\x08\0\0\0\0\0\0\xff", 10);
                        for (int i = 0; i < 13000; ++i) piece += std::string("\0\0\0\xff\xff", 5);
                    }
                    started = true;
                    if (ending_ || sent_ >= kMost || !sink.write(piece.data(), piece.size())) return false;
                    sent_ += piece.size();
                    return true;
                });
                break;
            }
            case Way::kDrip: {
                std::string text = answers[req.path].empty() ? std::string(" ") : answers[req.path];
                res.set_chunked_content_provider(raw, [this, text, at = size_t{0}](size_t,
                                                                                  httplib::DataSink& sink) mutable {
                    for (int i = 0; i < 4 && !ending_; ++i) usleep(50000);
                    if (ending_ || !sink.write(text.data() + at % text.size(), 1)) return false;
                    ++at;
                    ++sent_;
                    return true;
                });
                break;
            }
            case Way::kStall:
                for (int i = 0; i < 1200 && !ending_; ++i) usleep(50000);
                res.set_content("{}", "application/json");
                break;
        }
    }
    httplib::SSLServer server_;
    std::thread serving_;
    int port_ = 0;
    std::atomic<int> asked_{0};
    std::atomic<uint64_t> sent_{0};
    std::atomic<bool> ending_{false};
};

// B takes from a service only what the branch whose certificate it showed sends in its own
// name: a service pinned as C (01.003) that answers with A's list, with a list of a branch
// that is none of B's, with A's status or with A's receipt is refused, and nothing is saved
// or marked at B; what names no branch, or a branch B cannot talk to, is refused before
// anything is asked. On a file and on a server database at B.
TEST_F(NetworkTest, TheClientTakesOnlyWhatTheBranchItPinnedSendsInItsOwnName) {
    signal(SIGPIPE, SIG_IGN);  // a client may leave before the fake service has answered
    for (const bool server : {false, true}) {
        SCOPED_TRACE(server ? "B on the server" : "B in a file");
        if (server) b_ = orba::testing::PgServer::Shared().NewDatabase("net_b");
        MakeBranches();
        std::string out;
        const std::string b = "'" + Location("b.db") + "'";
        const std::string a = "'" + Location("a.db") + "'";
        ASSERT_EQ(Orbabt("request --types 501 502 503 -o rq.json", out), 0) << out;
        for (const auto& [db, to, list] : {std::tuple{a, "01.002 --to-name 苏州锦程精密机械有限公司", "a2b.json"},
                                           std::tuple{b, "01.001 --to-name 上海锦程实业有限公司", "b2a.json"},
                                           std::tuple{b, "01.003 --to-name 杭州锦程电子科技有限公司", "b2c.json"}}) {
            ASSERT_EQ(Orbabt("package --db " + db + " --requests rq.json --to " + to + " -o " + list, out), 0) << out;
        }
        // A's receipt for B's list, and a list like A's from a branch that is none of B's.
        ASSERT_EQ(Orbabt("unpackage --db " + a + " b2a.json -o b2a.receipt.json", out), 0) << out;
        ListFile stranger = ReadListFile(Slurp(dir_ / "a2b.json"), "a2b.json");
        stranger.sender = Branch{"09.999", "无关公司"};
        FakeService fake(dir_.Path());
        const std::string url = "https://127.0.0.1:" + std::to_string(fake.Port());
        const std::string with_b = " --cert b.pem --key b.key --retries 0 ";
        WriteTextFile(dir_ / "ac-peers.json", R"({"peers": [{"branch": "01.001", "certificate": "a.pem"},
                                                             {"branch": "01.003", "certificate": "c.pem"}]})");
        WriteTextFile(dir_ / "sync.json", R"({"db": )" + host::ToJson(platform::Variant(Location("b.db")), -1) +
                                              R"(, "cert": "b.pem", "key": "b.key", "pull": [{"from": ")" + url +
                                              R"(", "certificate": "c.pem"}]})");
        const std::string a_list = Slurp(dir_ / "a2b.json");
        const std::string refused_sender = "as its sender, but the service that answered is branch 01.003";
        struct Case {
            const char* what;
            std::string args, requests_answer;
            bool asked;
            std::string says;
        } cases[] = {
            {"A's list from C", "pull --db " + b + " --from " + url + with_b + "--peer 01.003=c.pem", a_list, true,
             "names branch 01.001 (上海锦程实业有限公司) " + refused_sender},
            {"A's list from C, both pinned in a peers file", "pull --db " + b + " --from " + url + with_b +
             "--peers ac-peers.json", a_list, true, refused_sender},
            {"the list of a branch that is none of B's", "pull --db " + b + " --from " + url + with_b +
             "--peer 01.003=c.pem", WriteListFile(stranger), true, "09.999 (无关公司) as its sender, which is no related branch"},
            {"A's status from C", "status --db " + b + " --from " + url + with_b + "--peer 01.003=c.pem", "", true,
             "names branch 01.001 (A) as its branch, but the service that answered is branch 01.003"},
            {"A's receipt from C", "push --db " + b + " --to " + url + with_b + "--peer 01.003=c.pem b2c.json", "",
             true, "names branch 01.001 (上海锦程实业有限公司) " + refused_sender + " (杭州锦程电子科技有限公司): the "
                   "certificate it showed is the one pinned for 01.003. Expected 01.003 as its sender; nothing was "
                   "marked"},
            {"a list for A pushed to C", "push --db " + b + " --to " + url + with_b + "--peer 01.003=c.pem b2a.json",
             "", false, "is addressed to branch 01.001 (上海锦程实业有限公司), but the service " + url + " is taken for branch 01.003"},
            {"this branch named as the peer", "pull --db " + b + " --from " + url + with_b + "--peer 01.002=c.pem", "",
             false, "--peer names branch 01.002, which is this branch itself"},
            {"a branch that is none of B's named", "pull --db " + b + " --from " + url + with_b +
             "--peer 09.999=c.pem", "", false, "--peer names branch 09.999, which is not a related branch of 01.002"},
            {"the certificate alone", "pull --db " + b + " --from " + url + with_b + "--peer-cert c.pem", "", false,
             "--peer BRANCH=c.pem"},
            {"a sync pull that names no branch", "sync --config sync.json", "", false,
             "pull 1 names no \"branch\""},
        };
        const int64_t marked_at_b = Count("b.db", "SELECT count(*) FROM POOrder WHERE FTranStatus=1");
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            fake.answers = {{"/v1/requests", c.requests_answer},
                            {"/v1/lists", Slurp(dir_ / "b2a.receipt.json")},
                            {"/v1/receipts", R"({"ok": true, "changed": 0, "marked": {}})"},
                            {"/v1/status", R"({"branch": {"number": "01.001", "name": "A"}, "peers": []})"}};
            const int asked_before = fake.Asked();
            EXPECT_EQ(Orbabt(c.args, out), 1) << out;
            EXPECT_NE(out.find(c.says), std::string::npos) << out;
            EXPECT_EQ(fake.Asked() > asked_before, c.asked) << out;
            EXPECT_FALSE(hostkit::OpenDatabase(Location("b.db"))->HasTable("t_RcvBill")) << out;
            EXPECT_EQ(Count("b.db", "SELECT count(*) FROM POOrder WHERE FTranStatus=1"), marked_at_b) << out;
        }
    }
}

// TMPDIR, for the programs a test starts, a folder of the test's own while this lives.
class TemporaryFolder {
public:
    explicit TemporaryFolder(fs::path path) : path_(std::move(path)) {
        fs::create_directories(path_);
        if (const char* was = std::getenv("TMPDIR")) before_ = was;
        setenv("TMPDIR", path_.c_str(), 1);
    }
    ~TemporaryFolder() {
        if (before_) setenv("TMPDIR", before_->c_str(), 1); else unsetenv("TMPDIR");
    }
    const fs::path& Path() const { return path_; }

private:
    fs::path path_;
    std::optional<std::string> before_;
};

// Whatever a pinned service answers, the client takes no more of it than its limits allow, on
// the wire and once inflated, on disk and in memory: the answer is cut off as soon as it passes
// its limit, with a message naming the limit and its option; nothing is saved or marked, and no
// temporary file stays behind.
TEST_F(NetworkTest, TheClientTakesNoMoreOfAnAnswerThanItsLimitsAllow) {
    signal(SIGPIPE, SIG_IGN);  // the client leaves while the fake service still sends
    const TemporaryFolder tmp(dir_ / "tmp");
    std::string out;
    ASSERT_EQ(Orbabt("request --types 501 502 503 -o rq.json", out), 0) << out;
    ASSERT_EQ(Orbabt("package --db b.db --requests rq.json --to 01.003 --to-name 杭州锦程电子科技有限公司 -o b2c.json", out), 0) << out;
    FakeService fake(dir_.Path());
    const auto service = [&](const char* option) {
        return std::string(" ") + option + " https://127.0.0.1:" + std::to_string(fake.Port()) +
               " --cert b.pem --key b.key --peer 01.003=c.pem --retries 0 ";
    };
    WriteTextFile(dir_ / "sync.json", R"({"db": "b.db", "cert": "b.pem", "key": "b.key", "retries": 0, "pull": )"
                                      R"([{"from": "https://127.0.0.1:)" + std::to_string(fake.Port()) +
                                          R"(", "branch": "01.003", "certificate": "c.pem"}]})");
    using Way = FakeService::Way;
    const std::string list_limit = "larger than 5 MB, the --max-list-mb of this command";
    const std::string input_limit = "larger than 1 MB, the --max-input-mb of this command";
    struct Case {
        const char* what;
        std::string args;
        const char* path;
        Way way;
        int status;
        std::string says;
    } cases[] = {
        {"an endless list", "pull --db b.db" + service("--from") + "--max-list-mb 5", "/v1/requests", Way::kEndless,
         200, list_limit},
        {"a list that inflates past the limit", "pull --db b.db" + service("--from") + "--max-list-mb 5",
         "/v1/requests", Way::kGzipBomb, 200, list_limit},
        {"a list that inflates past the limit, synced", "sync --config sync.json --max-list-mb 5", "/v1/requests",
         Way::kGzipBomb, 200, list_limit},
        {"an endless compressed list that holds nothing", "pull --db b.db" + service("--from") + "--max-list-mb 5",
         "/v1/requests", Way::kEmptyDeflate, 200, list_limit + " (counted as it came over the wire)"},
        {"an endless refusal of the request", "pull --db b.db" + service("--from") + "--max-input-mb 1",
         "/v1/requests", Way::kEndless, 400, input_limit},
        {"an endless status", "status" + service("--from") + "--max-input-mb 1", "/v1/status", Way::kEndless, 200,
         input_limit},
        {"a receipt that inflates past the limit", "push --db b.db" + service("--to") + "--max-input-mb 1 b2c.json",
         "/v1/lists", Way::kGzipBomb, 200, input_limit},
    };
    const int64_t marked_at_b = Count("b.db", "SELECT count(*) FROM POOrder WHERE FTranStatus=1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake.ways = {{c.path, c.way}};
        fake.statuses = {{c.path, c.status}};
        fake.Reset();
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(Orbabt("timeout 120 '" + Program().string() + "' " + c.args, out, false), 1) << out;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
        EXPECT_NE(out.find(c.says), std::string::npos) << out;
        // Cut off soon after the limit: what the connection still held, no more.
        EXPECT_LT(fake.Sent(), 24u << 20);
        EXPECT_TRUE(fs::is_empty(tmp.Path())) << fs::directory_iterator(tmp.Path())->path();
        EXPECT_FALSE(hostkit::OpenDatabase(Location("b.db"))->HasTable("t_RcvBill"));
        EXPECT_EQ(Count("b.db", "SELECT count(*) FROM POOrder WHERE FTranStatus=1"), marked_at_b);
    }
}

// --timeout bounds a silence, --deadline the whole of a request: a service that sends a byte
// now and then, one that never answers and one that is not there (tried again) are given up
// at the deadline, with a message saying so, and no retry begins after it.
TEST_F(NetworkTest, ARequestEndsAtItsDeadlineHoweverTheServiceKeepsItGoing) {
    signal(SIGPIPE, SIG_IGN);
    const TemporaryFolder tmp(dir_ / "tmp");
    FakeService fake(dir_.Path());
    fake.answers["/v1/requests"] = R"({"format": "OrbaBillTransmit.TransmissionList", "version": 1})";
    fake.ways = {{"/v1/requests", FakeService::Way::kDrip}, {"/v1/status", FakeService::Way::kStall}};
    // A port that nothing listens on.
    const int sock = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
    const int nowhere = ntohs(address.sin_port);
    close(sock);
    const auto service = [](int port) {
        return " --from https://127.0.0.1:" + std::to_string(port) + " --cert b.pem --key b.key --peer 01.003=c.pem ";
    };
    struct Case {
        const char* what;
        std::string args;
        bool at_deadline;  // else before it, when no further try could begin before it
        const char* not_said;
    } cases[] = {
        {"a list a byte at a time", "pull --db b.db" + service(fake.Port()) + "--timeout 20 --retries 2 --deadline 3",
         true, "trying again"},
        {"a status that never comes", "status" + service(fake.Port()) + "--timeout 20 --retries 2 --deadline 3",
         true, "trying again"},
        // Tries at 0 and 1 s; the next would begin at 3 s, the deadline.
        {"no service, tried again", "pull --db b.db" + service(nowhere) + "--retries 5 --retry-wait 1 --deadline 3",
         false, "(2 of 5)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out;
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(Orbabt("timeout 120 '" + Program().string() + "' " + c.args, out, false), 1) << out;
        const auto took = std::chrono::steady_clock::now() - started;
        if (c.at_deadline) {
            EXPECT_GT(took, std::chrono::milliseconds(2500)) << out;
        }
        EXPECT_LT(took, std::chrono::seconds(10)) << out;
        EXPECT_NE(out.find(c.at_deadline ? "within 3 s, the --deadline of this command"
                                         : "after 3 s, the --deadline of this command: no more tries were made"),
                  std::string::npos)
            << out;
        EXPECT_EQ(out.find(c.not_said), std::string::npos) << out;
        EXPECT_TRUE(fs::is_empty(tmp.Path()));
    }
}

// A pull ended by SIGTERM or SIGINT while its list arrives removes the list's temporary folder
// and ends as the signal ends a program.
TEST_F(NetworkTest, APullStoppedByASignalLeavesNoTemporaryListBehind) {
    signal(SIGPIPE, SIG_IGN);
    const TemporaryFolder tmp(dir_ / "tmp");
    FakeService fake(dir_.Path());
    fake.answers["/v1/requests"] = R"({"format": "OrbaBillTransmit.TransmissionList", "version": 1})";
    fake.ways = {{"/v1/requests", FakeService::Way::kDrip}};
    for (const int stop : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(stop);
        const pid_t pull = StartOrbabt("pull --db b.db --from https://127.0.0.1:" + std::to_string(fake.Port()) +
                                       " --cert b.pem --key b.key --peer 01.003=c.pem --retries 0 --timeout 20");
        const auto arriving = [&] {
            std::error_code ec;
            for (const fs::directory_entry& folder : fs::directory_iterator(tmp.Path(), ec)) {
                if (fs::exists(folder.path() / "list.json")) return true;
            }
            return false;
        };
        for (int i = 0; i < 200 && !arriving(); ++i) usleep(50000);
        ASSERT_TRUE(arriving());
        usleep(500000);  // a few bytes of it have come
        kill(pull, stop);
        int raw = 0;
        pid_t ended = 0;
        for (int i = 0; i < 200 && (ended = waitpid(pull, &raw, WNOHANG)) == 0; ++i) usleep(50000);
        if (ended == 0) {
            kill(pull, SIGKILL);
            waitpid(pull, &raw, 0);
            ADD_FAILURE() << "the pull did not end on the signal";
        }
        EXPECT_TRUE(WIFSIGNALED(raw) && WTERMSIG(raw) == stop) << raw << Slurp(dir_ / "run.out");
        EXPECT_TRUE(fs::is_empty(tmp.Path())) << fs::directory_iterator(tmp.Path())->path();
    }
}

// What a service sends reaches the terminal with its control characters escaped: a branch's
// name in a list or a receipt, what the service marked, the text of a refusal. None can start
// a line of its own or drive the terminal.
TEST_F(NetworkTest, WhatAServiceSendsReachesTheTerminalEscaped) {
    signal(SIGPIPE, SIG_IGN);
    std::string out;
    ASSERT_EQ(Orbabt("request --types 501 502 503 -o rq.json", out), 0) << out;
    ASSERT_EQ(Orbabt("package --db a.db --requests rq.json --to 01.002 --to-name 苏州锦程精密机械有限公司 -o a2b.json", out), 0) << out;
    ASSERT_EQ(Orbabt("package --db b.db --requests rq.json --to 01.003 --to-name 杭州锦程电子科技有限公司 -o b2c.json", out), 0) << out;
    const std::string forged = "\nforged line\x1b[2J\x1b[31m";
    ListFile from_c = ReadListFile(Slurp(dir_ / "a2b.json"), "a2b.json");
    from_c.sender = Branch{"01.003", "C" + forged};
    const ReceiptFile from_a{Branch{"01.001", "A" + forged}, Branch{"01.002", "B"}, platform::Date::Now(),
                             Branch{"01.002", "B"}, platform::Date::Now(), std::string(64, '0'), {}};
    FakeService fake(dir_.Path());
    const auto service = [&](const char* option) {
        return std::string(" ") + option + " https://127.0.0.1:" + std::to_string(fake.Port()) +
               " --cert b.pem --key b.key --peer 01.003=c.pem --retries 0 ";
    };
    struct Case {
        const char* what;
        std::string args;
        std::map<std::string, std::string> answers;
        int status;  // of /v1/requests
    } cases[] = {
        {"a list's sender and what the service marked", "pull --db b.db" + service("--from"),
         {{"/v1/requests", WriteListFile(from_c)},
          {"/v1/receipts", R"({"ok": true, "marked": {"501\nforged line\u001b[31m": 1, "502": "\u001b[2J"}})"}},
         200},
        {"the error the service answered", "pull --db b.db" + service("--from"),
         {{"/v1/requests", R"({"error": "refused\nforged line\u001b[31m"})"}}, 400},
        {"a refusal that is no JSON", "pull --db b.db" + service("--from"), {{"/v1/requests", "refused" + forged}},
         400},
        {"the sender a receipt names", "push --db b.db" + service("--to") + "b2c.json",
         {{"/v1/lists", WriteReceiptFile(from_a)}}, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake.answers = c.answers;
        fake.statuses = {{"/v1/requests", c.status}};
        Orbabt(c.args, out);
        EXPECT_NE(out.find("forged line"), std::string::npos) << out;
        EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
        EXPECT_EQ(out.find("\nforged line"), std::string::npos) << out;
    }
}

// An exchange that a failure of the receiving branch's database ends part way says, per
// package of the list, what was saved before the failure and how many bills were not reached
// (the bill the failure stopped among them), never a package of bill type 0; the receipt
// acknowledges only what was saved, so the sending branch marks that alone, and the next
// exchange brings the rest. A pull at B, and a push to A's service.
TEST_F(NetworkTest, AnExchangeThatAFailureEndsCountsWhatItSavedAndWhatItDidNotReach) {
    struct Case {
        const char* what;
        std::string trap;
        int saved;
    } cases[] = {
        {"a bill the database refuses",
         "CREATE TRIGGER trap BEFORE INSERT ON t_RcvBill WHEN (SELECT count(*) FROM t_RcvBill) >= 4 BEGIN "
         "SELECT RAISE(ABORT, 'the disk is failing'); END",
         4},
        {"the commit refused",
         "CREATE TABLE t_Nowhere (id INTEGER PRIMARY KEY);"
         "CREATE TABLE t_Audit (id INTEGER REFERENCES t_Nowhere(id) DEFERRABLE INITIALLY DEFERRED);"
         "CREATE TRIGGER trap AFTER INSERT ON t_RcvBill WHEN (SELECT count(*) FROM t_RcvBill) = 3 BEGIN "
         "INSERT INTO t_Audit VALUES (-1); END",
         0},
    };
    const auto orders_waiting = [](int for_branch) {
        return "SELECT count(*) FROM POOrder WHERE FRelateBrID=" + std::to_string(for_branch) +
               " AND FStatus IN (1,2) AND (FTranStatus IS NULL OR FTranStatus<>1)";
    };
    for (const bool push : {false, true}) {
        const std::string to = push ? "a.db" : "b.db", from = push ? "b.db" : "a.db";
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(push ? "push: " : "pull: ") + c.what);
            MakeBranches(80);
            const int64_t orders = Count(from, orders_waiting(push ? 1 : 2));
            ASSERT_GT(orders, 4);
            {
                const std::unique_ptr<hostkit::Database> db = hostkit::OpenDatabase(Location(to));
                hostkit::EnsureReceivedTables(*db);
                db->Exec(c.trap);
            }
            std::string out;
            ASSERT_EQ(Orbabt("request --types 501 502 503 -o rq.json", out), 0) << out;
            ASSERT_EQ(Orbabt("package --db b.db --requests rq.json --to 01.001 --to-name 上海锦程实业有限公司 -o b2a.json",
                             out), 0) << out;
            StartService();
            const std::string push_args = "push --db b.db --to https://127.0.0.1:" + std::to_string(port_) +
                                          " --cert b.pem --key b.key --peer 01.001=a.pem b2a.json";
            const auto exchange = [&] { return push ? Orbabt(push_args, out) : Pull("b", "a.pem", out); };
            EXPECT_EQ(exchange(), 1) << out;
            EXPECT_NE(out.find("  501 purchase orders   saved " + std::to_string(c.saved) +
                               ", updated 0, already held 0, not saved 0, not reached " +
                               std::to_string(orders - c.saved) + "\n"),
                      std::string::npos) << out;
            if (!push) {
                for (const char* other : {"  502 delivery notices  saved 0, updated 0, already held 0, not saved 0, "
                                          "left to the return-notice package 0, not reached ",
                                          "  503 return notices    saved 0, updated 0, already held 0, not saved 0, "
                                          "left to the delivery-notice package 0, not reached "}) {
                    EXPECT_NE(out.find(other), std::string::npos) << out;
                }
            }
            EXPECT_EQ(out.find("bill type 0"), std::string::npos) << out;
            EXPECT_EQ(Count(to, "SELECT count(*) FROM t_RcvBill WHERE FTranType=71"), c.saved);
            EXPECT_EQ(Count(from, orders_waiting(push ? 1 : 2)), orders - c.saved) << out;
            hostkit::OpenDatabase(Location(to))->Exec("DROP TRIGGER trap");
            ASSERT_EQ(exchange(), 0) << out;
            EXPECT_EQ(Count(to, "SELECT count(*) FROM t_RcvBill WHERE FTranType=71"), orders);
            EXPECT_EQ(Count(from, orders_waiting(push ? 1 : 2)), 0) << out;
            StopService();
        }
    }
}

// A service has its port to itself: a second one on it is refused, saying where, while the
// first one still answers; once it has stopped, a service started at once takes the port.
TEST_F(NetworkTest, AServiceHasItsPortToItselfAndARestartTakesItAgain) {
    StartService();
    const std::string listen = "127.0.0.1:" + std::to_string(port_);
    const std::string status = "status --from https://" + listen + " --cert b.pem --key b.key --peer 01.001=a.pem";
    std::string out;
    ASSERT_EQ(Orbabt(status, out), 0) << out;
    WriteTextFile(dir_ / "b-peers.json", R"({"peers": [{"branch": "01.001", "certificate": "a.pem"}]})");
    EXPECT_EQ(Orbabt("timeout 20 '" + Program().string() + "' serve --db b.db --listen " + listen +
                         " --cert b.pem --key b.key --peers b-peers.json",
                     out, false),
              1);
    EXPECT_NE(out.find("The service cannot listen on " + listen + ": the port is in use"), std::string::npos) << out;
    EXPECT_EQ(out.find("Serving"), std::string::npos) << out;
    ASSERT_EQ(Orbabt(status, out), 0) << out;
    EXPECT_NE(out.find(R"("number":"01.001")"), std::string::npos) << out;
    const int port = port_;
    EXPECT_EQ(StopService(), 0);
    StartService({}, a_, listen);
    EXPECT_EQ(port_, port);
    ASSERT_EQ(Orbabt(status, out), 0) << out;
}

// Each branch database keeps its own exchange log: a service on another copy of A's
// database has seen no exchange with B, though the same program served B from A's. A receipt
// kept in the folder earlier versions shared between databases is delivered by the next pull.
TEST_F(NetworkTest, EachBranchDatabaseKeepsItsOwnExchangeLog) {
    const int64_t sent = WaitingForB();
    const fs::path shared = net::SharedExchangeFolder() / "undelivered";
    const auto kept_there = [&] {
        std::set<fs::path> kept;
        std::error_code ec;
        for (const fs::directory_entry& file : fs::directory_iterator(shared, ec)) kept.insert(file.path());
        return kept;
    };
    const std::set<fs::path> kept_before = kept_there();
    StartService();
    const auto pull = [&](int port) {
        return "pull --db b.db --from https://127.0.0.1:" + std::to_string(port) +
               " --cert b.pem --key b.key --peer 01.001=a.pem --retries 0";
    };
    std::string out;
    {
        FaultyLink link(port_, 2, FaultyLink::Fault::kDropAtOnce);
        EXPECT_EQ(Orbabt(pull(link.Port()) + " --kept '" + shared.string() + "'", out), 1);
        EXPECT_NE(out.find("The receipt is kept as '" + shared.string()), std::string::npos) << out;
        EXPECT_EQ(kept_there().size(), kept_before.size() + 1);
    }
    ASSERT_EQ(Orbabt(pull(port_), out), 0) << out;
    EXPECT_NE(out.find("Delivering the receipt kept"), std::string::npos) << out;
    ExpectEachBillOnceAndMarked(sent);
    EXPECT_EQ(kept_there(), kept_before);
    WriteTextFile(dir_ / "sync.json", R"({"db": "b.db", "cert": "b.pem", "key": "b.key", "pull": [{"from": )"
                                      R"("https://127.0.0.1:)" + std::to_string(port_) +
                                          R"(", "branch": "01.001", "certificate": "a.pem"}]})");
    ASSERT_EQ(Orbabt("sync --config sync.json", out), 0) << out;
    EXPECT_NE(out.find("1 of 1 pulls completed"), std::string::npos) << out;

    hostkit::SampleOptions o;
    o.branch = 1;
    hostkit::CreateSampleDatabase((dir_ / "a2.db").string(), o);
    const std::string status = " --cert b.pem --key b.key --peer 01.001=a.pem --db b.db";
    for (const auto& [db, last] : {std::pair{a_, R"("last_exchange":"20)"}, std::pair{std::string("a2.db"),
                                                                                  R"("last_exchange":null)"}}) {
        SCOPED_TRACE(db);
        StopService();
        StartService({}, db);
        ASSERT_EQ(Orbabt("status --from https://127.0.0.1:" + std::to_string(port_) + status, out), 0) << out;
        EXPECT_NE(out.find(last), std::string::npos) << out;
    }
    EXPECT_NE(Slurp(ExchangeLogOf("a.db")).find(R"("direction":"served receipt")"), std::string::npos);
    EXPECT_NE(Slurp(ExchangeLogOf("b.db")).find(R"("direction":"pull")"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir_ / "a2.db.exchanges"));
}

// A's service shows each caller its own row alone: B sees neither C's certificate, nor the
// bills waiting for C, nor when C came, and C nothing of B's, as JSON and as the page. The
// whole table is for A's administrator, read from A's database and exchange log. B shows only
// its own row of a status that holds other branches' too.
TEST_F(NetworkTest, EachBranchSeesItsOwnRowAndTheAdministratorTheWholeTable) {
    WriteTextFile(dir_ / "peers.json", R"({"peers": [{"branch": "01.002", "certificate": "b.pem"},
                                                     {"branch": "01.003", "certificate": "c.pem"}]})");
    StartService();
    std::string out;
    ASSERT_EQ(Pull("b", "a.pem", out), 0) << out;
    const std::string b = net::PinnedFingerprint("b.pem", dir_.Path(), "b");
    const std::string c = net::PinnedFingerprint("c.pem", dir_.Path(), "c");
    const std::string from = "status --from https://127.0.0.1:" + std::to_string(port_) + " --peer 01.001=a.pem ";
    struct Case {
        const char* what;
        std::string args;
        std::vector<std::string> shows, hides;
    } cases[] = {
        {"B asks", from + "--cert b.pem --key b.key", {R"("branch":"01.002")", b, R"("last_exchange":"20)"}, {"01.003", c}},
        {"C asks", from + "--cert c.pem --key c.key", {R"("branch":"01.003")", c, R"("last_exchange":null)"}, {"01.002", b}},
        {"A's administrator", "status --db a.db", {"\n01.002 ", "\n01.003 ", "\n01.004 ", "  never  "}, {b, c}},
        {"with A's peers file", "status --db a.db --peers peers.json", {"certificate sha256:" + b, "certificate sha256:" + c}, {}},
        {"as JSON", "status --db a.db --json", {R"("branch":"01.002")", R"("branch":"01.004")", R"("last_exchange":"20)"}, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ASSERT_EQ(Orbabt(k.args, out), 0) << out;
        for (const std::string& shown : k.shows) EXPECT_NE(out.find(shown), std::string::npos) << shown << "\n" << out;
        for (const std::string& hidden : k.hides) EXPECT_EQ(out.find(hidden), std::string::npos) << hidden << "\n" << out;
    }
    httplib::SSLClient browser("127.0.0.1", port_, (dir_ / "c.pem").string(), (dir_ / "c.key").string());
    browser.enable_server_certificate_verification(false);
    const httplib::Result page = browser.Get("/v1/status", {{"Accept", "text/html"}});
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("<td>01.003</td>"), std::string::npos) << page->body;
    EXPECT_EQ(page->body.find("01.002"), std::string::npos) << page->body;
    EXPECT_EQ(page->body.find(b.substr(0, 16)), std::string::npos) << page->body;
    StopService();

    // A service that tells B of others: B keeps its own row, known by its number or its certificate.
    FakeService fake(dir_.Path());
    fake.answers["/v1/status"] = R"({"branch": {"number": "01.003", "name": "C"}, "peers": [{"branch": "01.004",
        "certificate": "sha256:)" + c + R"("}, {"branch": "01.002", "certificate": "sha256:)" + b + R"("}]})";
    const std::string ask = "status --from https://127.0.0.1:" + std::to_string(fake.Port()) +
                            " --cert b.pem --key b.key --peer 01.003=c.pem --retries 0";
    for (const std::string& args : {ask, ask + " --db b.db"}) {
        SCOPED_TRACE(args);
        ASSERT_EQ(Orbabt(args, out), 0) << out;
        EXPECT_NE(out.find(R"("branch":"01.002")"), std::string::npos) << out;
        EXPECT_EQ(out.find(R"("branch":"01.004")"), std::string::npos) << out;
        EXPECT_NE(out.find("holds rows of other branches than this one (01.004)"), std::string::npos) << out;
    }
}

// The permissions of `path` as a number (0600).
unsigned ModeOf(const fs::path& path) { return static_cast<unsigned>(fs::status(path).permissions()) & 0777; }

// A key its group or others may read is refused by every command that takes one, saying how
// to make it private, unless --allow-shared-key is given. Receipts kept for a later pull,
// those refused, and the exchange logs are their owner's alone, in folders only the owner may
// enter, also where an earlier version left them open.
TEST_F(NetworkTest, KeysKeptReceiptsAndExchangeLogsAreTheirOwnersAlone) {
    using fs::perms;
    fs::permissions(dir_ / "a.key", perms::owner_read | perms::owner_write | perms::group_read | perms::others_read);
    fs::permissions(dir_ / "b.key", perms::owner_read | perms::owner_write | perms::group_read);
    std::string out;
    EXPECT_EQ(Orbabt("timeout 20 '" + Program().string() +
                         "' serve --db a.db --listen 127.0.0.1:0 --cert a.pem --key a.key --peers peers.json",
                     out, false),
              1);
    EXPECT_NE(out.find("may be read by anyone on this machine (mode 644)"), std::string::npos) << out;
    EXPECT_NE(out.find("chmod 600 'a.key'"), std::string::npos) << out;
    WriteTextFile(dir_ / "sync.json", R"({"db": "b.db", "cert": "b.pem", "key": "b.key", "pull": [{"from": )"
                                      R"("https://127.0.0.1:1", "branch": "01.001", "certificate": "a.pem"}]})");
    const std::string service = " https://127.0.0.1:1 --cert b.pem --key b.key --peer 01.001=a.pem";
    for (const std::string& args : {"pull --db b.db --from" + service, "push --db b.db --to" + service + " b2a.json",
                                    "status --from" + service, std::string("sync --config sync.json"),
                                    "browse --db b.db --mode download --from" + service}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(Orbabt(args, out), 1) << out;
        EXPECT_NE(out.find("The private key 'b.key' may be read by its group (mode 640)"), std::string::npos) << out;
        EXPECT_NE(out.find("chmod 600 'b.key'"), std::string::npos) << out;
    }

    // Folders and a log of an earlier version, open to all.
    fs::create_directories(dir_ / "b.db.exchanges" / "undelivered");
    fs::permissions(dir_ / "b.db.exchanges", perms::owner_all | perms::group_read | perms::group_exec | perms::others_read | perms::others_exec);
    fs::permissions(dir_ / "b.db.exchanges" / "undelivered", perms::owner_all | perms::others_read | perms::others_exec);
    WriteTextFile(dir_ / "b.db.exchanges" / "exchanges.jsonl", "");
    StartService({"--allow-shared-key"});
    const auto pull = [&](int port) {
        return "pull --db b.db --from https://127.0.0.1:" + std::to_string(port) +
               " --cert b.pem --key b.key --peer 01.001=a.pem --retries 0 --allow-shared-key";
    };
    {
        FaultyLink link(port_, 2, FaultyLink::Fault::kDropAtOnce);
        EXPECT_EQ(Orbabt(pull(link.Port()), out), 1);
        EXPECT_NE(out.find("The receipt is kept as"), std::string::npos) << out;
    }
    const fs::path undelivered = dir_ / "b.db.exchanges" / "undelivered";
    ASSERT_EQ(std::distance(fs::directory_iterator(undelivered), fs::directory_iterator()), 1);
    const fs::path kept = fs::directory_iterator(undelivered)->path();
    EXPECT_EQ(ModeOf(kept), 0600u);
    // A receipt the service refuses (it names C as its writer), left readable by an earlier
    // version, is kept as *.refused.
    ReceiptFile forged = ReadReceiptFile(Slurp(kept), kept.string());
    forged.sender = Branch{"01.003", "C"};
    const fs::path refused = fs::path(kept).replace_extension("").string() + "-forged.refused";
    WriteTextFile(fs::path(refused).replace_extension(".json"), WriteReceiptFile(forged));
    EXPECT_EQ(Orbabt(pull(port_), out), 1) << out;
    EXPECT_NE(out.find("was refused and is kept as"), std::string::npos) << out;
    for (const auto& [path, mode] : {std::pair{dir_ / "b.db.exchanges", 0700u}, std::pair{undelivered, 0700u},
                                     std::pair{dir_ / "a.db.exchanges", 0700u}, std::pair{refused, 0600u},
                                     std::pair{ExchangeLogOf("b.db"), 0600u}, std::pair{ExchangeLogOf("a.db"), 0600u}}) {
        EXPECT_EQ(ModeOf(path), mode) << path;
    }
}

// A receipt delivered again answers that it marked nothing new, and says what was marked
// already: for orbabt mark, the service's answer and push alike.
TEST_F(NetworkTest, AReplayedReceiptAnswersOnlyWhatItNewlyMarked) {
    std::string out;
    ASSERT_EQ(Orbabt("request --types 501 502 503 -o rq.json", out), 0) << out;
    ASSERT_EQ(Orbabt("package --db a.db --requests rq.json --to 01.002 --to-name 苏州锦程精密机械有限公司 -o a2b.json", out), 0) << out;
    ASSERT_EQ(Orbabt("package --db b.db --requests rq.json --to 01.001 --to-name 上海锦程实业有限公司 -o b2a.json", out), 0) << out;
    ASSERT_EQ(Orbabt("unpackage --db b.db a2b.json", out), 0) << out;
    const int64_t orders_at_b = Count("b.db", "SELECT count(*) FROM t_RcvBill WHERE FTranType=71");
    const auto marked = [](int64_t n) {
        return fmt::format("501 {:<17} {:>6} acknowledged bills marked transmitted", "purchase orders", n);
    };
    ASSERT_GT(orders_at_b, 0);
    for (const int64_t expected : {orders_at_b, int64_t{0}}) {
        ASSERT_EQ(Orbabt("mark --db a.db a2b.receipt.json", out), 0) << out;
        EXPECT_NE(out.find(marked(expected)), std::string::npos) << out;
    }
    EXPECT_NE(out.find(fmt::format("{:>6} acknowledged bills were marked transmitted already", orders_at_b)),
              std::string::npos) << out;

    StartService();
    httplib::SSLClient client("127.0.0.1", port_, (dir_ / "b.pem").string(), (dir_ / "b.key").string());
    client.enable_server_certificate_verification(false);
    const httplib::Result answer = client.Post("/v1/receipts", Slurp(dir_ / "a2b.receipt.json"), "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200) << answer->body;
    EXPECT_NE(answer->body.find(R"("marked":{"501":0,)"), std::string::npos) << answer->body;
    EXPECT_NE(answer->body.find(R"("already":{"501":)" + std::to_string(orders_at_b)), std::string::npos) << answer->body;

    const std::string push = "push --db b.db --to https://127.0.0.1:" + std::to_string(port_) +
                             " --cert b.pem --key b.key --peer 01.001=a.pem b2a.json";
    ASSERT_EQ(Orbabt(push, out), 0) << out;
    EXPECT_EQ(out.find(marked(0)), std::string::npos) << out;
    ASSERT_EQ(Orbabt(push, out), 0) << out;
    EXPECT_NE(out.find(marked(0)), std::string::npos) << out;
}

// A peer whose last exchange is in the log moved aside still has its time; one that came
// since has the time of the current log.
TEST(ExchangeLog, TheLastExchangesCountTheLogMovedAside) {
    TempDir dir;
    const auto line = [](const char* peer, const char* time, const char* error = "") {
        return fmt::format(R"({{"time":"{}","branch":"01.001","peer":"{}","error":"{}"}})", time, peer, error) + "\n";
    };
    WriteTextFile(dir / "exchanges.1.jsonl", line("01.002", "2026-01-01T00:00:00") + line("01.003", "2026-01-02T00:00:00"));
    WriteTextFile(dir / "exchanges.jsonl", line("01.003", "2026-02-01T00:00:00") + line("01.003", "2026-03-01T00:00:00", "lost"));
    EXPECT_EQ(net::LastExchanges("01.001", dir.Path()),
              (std::map<std::string, std::string>{{"01.002", "2026-01-01T00:00:00"}, {"01.003", "2026-02-01T00:00:00"}}));
}

// The folder of a server database's exchange log is named after its server, port, database
// and chosen schema, never after its password, and every name it takes is a plain file name.
TEST(ExchangeFolderName, NamesAServerDatabaseByServerPortAndDatabase) {
    const struct {
        const char* uri;
        const char* name;
    } cases[] = {
        {"postgresql://clerk@db.example:5433/branch_a", "db.example_5433_branch_a.exchanges"},
        {"postgres://clerk:secret@db.example:5433/branch_a?sslmode=require", "db.example_5433_branch_a.exchanges"},
        {"postgresql:///branch_a?host=/var/run/postgresql&port=5432", "%2Fvar%2Frun%2Fpostgresql_5432_branch_a.exchanges"},
        {"postgresql://[::1]:6000/b%20c.d", "%3A%3A1_6000_b%20c%2Ed.exchanges"},
        {"postgresql://h1:1,h2:2/x", "h1%2Ch2_1%2C2_x.exchanges"},
        {"postgresql://my_host:7/x?dbname=y&options=-csearch_path%3Dnet_a_3", "my%5Fhost_7_y.net_a_3.exchanges"},
    };
    for (const auto& c : cases) EXPECT_EQ(net::ServerExchangeFolderName(c.uri), c.name) << c.uri;
    const std::string long_host(300, 'h');
    const std::string name = net::ServerExchangeFolderName("postgresql://" + long_host + ":1/x");
    EXPECT_LE(name.size(), 255u);
    EXPECT_NE(name, net::ServerExchangeFolderName("postgresql://" + long_host + ":1/y"));
}

}  // namespace
}  // namespace orba::apps
