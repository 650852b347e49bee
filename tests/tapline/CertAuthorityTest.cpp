// The user's certificate authority: its files on first use and later, the
// damaged states it must refuse without touching anything, and the leaves it
// signs, checked the way a TLS client checks them.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <map>
#include <thread>
#include <vector>

#include "../support/TempFolder.h"
#include "tapline/CertAuthority.h"
#include "tapline/TaplineApi.h"
#include "tapline/LeafCache.h"
#include "tapline/TlsObjects.h"

namespace tapline {
namespace {

namespace fs = std::filesystem;
using wirelens::testing::ReadFile;
using wirelens::testing::TempFolder;

mode_t ModeOf(const std::string& path) {
  struct stat st {};
  lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

void WriteFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

X509Ptr ReadCertificate(const std::string& path) {
  BioPtr bio(BIO_new_file(path.c_str(), "r"));
  return X509Ptr(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

EvpKeyPtr ReadKey(const std::string& path) {
  BioPtr bio(BIO_new_file(path.c_str(), "r"));
  return EvpKeyPtr(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
}

void WriteCertificate(const std::string& path, X509* cert) {
  BioPtr bio(BIO_new_file(path.c_str(), "w"));
  ASSERT_TRUE(bio && PEM_write_bio_X509(bio.get(), cert));
}

std::string CommonName(X509* cert) {
  char text[256] = {};
  X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, text, sizeof text);
  return text;
}

int LifetimeDays(X509* cert) {
  int days = 0, seconds = 0;
  ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(cert), X509_get0_notAfter(cert));
  return days;
}

// What a client checks: the chain up to the trusted authority, for a server.
bool VerifiesAgainst(X509* leaf, const std::string& caPath) {
  X509StorePtr store(X509_STORE_new());
  X509StoreCtxPtr ctx(X509_STORE_CTX_new());
  return store && ctx && X509_STORE_load_file(store.get(), caPath.c_str()) == 1 &&
         X509_STORE_CTX_init(ctx.get(), store.get(), leaf, nullptr) == 1 &&
         X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_SSL_SERVER) == 1 && X509_verify_cert(ctx.get()) == 1;
}

// Every file in a folder as it is on disk, to show a failed open changed nothing.
struct CFileState {
  std::string bytes;
  mode_t mode;
  bool operator==(const CFileState&) const = default;
};
std::map<std::string, CFileState> Snapshot(const std::string& folder) {
  std::map<std::string, CFileState> files{{".", {"", ModeOf(folder)}}};
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string path = entry.path().string();
    files[entry.path().filename().string()] = {ReadFile(path), ModeOf(path) | (entry.is_symlink() ? S_IFLNK : 0)};
  }
  return files;
}

class CertAuthorityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_temp.Make("wirelens-ca-"));
    m_folder = m_temp.Path() + "/share/wirelens/ca";
    m_server.reset(SSL_CTX_new(TLS_server_method()));
    ASSERT_TRUE(m_server);
  }

  std::shared_ptr<CCertAuthority> OpenOk(const std::string& folder) {
    std::string error;
    auto authority = CCertAuthority::Open(folder, error);
    EXPECT_TRUE(authority) << error;
    return authority;
  }

  SslPtr NewSsl() { return SslPtr(SSL_new(m_server.get())); }

  TempFolder m_temp;
  std::string m_folder;
  SslCtxPtr m_server;
};

TEST_F(CertAuthorityTest, FirstUseMakesAPrivateFolderKeyAndAuthorityCertificate) {
  mode_t oldMask = umask(077);  // the certificate must still come out world-readable
  auto authority = OpenOk(m_folder);
  umask(oldMask);
  ASSERT_TRUE(authority);

  EXPECT_EQ(authority->CertificatePath(), m_folder + "/ca.pem");
  EXPECT_EQ(ModeOf(m_temp.Path() + "/share"), 0700u);
  EXPECT_EQ(ModeOf(m_folder), 0700u);
  EXPECT_EQ(ModeOf(m_folder + "/ca.key"), 0600u);
  EXPECT_EQ(ModeOf(m_folder + "/ca.pem"), 0644u);
  EXPECT_EQ(Snapshot(m_folder).size(), 3u) << "no temporary file is left behind";

  X509Ptr cert = ReadCertificate(m_folder + "/ca.pem");
  EvpKeyPtr key = ReadKey(m_folder + "/ca.key");
  ASSERT_TRUE(cert && key);
  EXPECT_EQ(X509_check_private_key(cert.get(), key.get()), 1);
  EXPECT_EQ(X509_verify(cert.get(), key.get()), 1) << "self-signed";
  EXPECT_EQ(X509_check_ca(cert.get()), 1);
  EXPECT_EQ(X509_get_pathlen(cert.get()), 0);
  EXPECT_EQ(X509_get_key_usage(cert.get()), static_cast<uint32_t>(KU_KEY_CERT_SIGN | KU_CRL_SIGN));
  EXPECT_NE(X509_get0_subject_key_id(cert.get()), nullptr);
  EXPECT_EQ(CommonName(cert.get()).rfind("Wirelens Local Authority (", 0), 0u) << CommonName(cert.get());
  EXPECT_GE(LifetimeDays(cert.get()), 3649);
  BignumPtr serial(ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert.get()), nullptr));
  EXPECT_GT(BN_num_bits(serial.get()), 100) << "a random 128-bit serial";
}

TEST_F(CertAuthorityTest, ReopeningLoadsTheSameAuthorityAndSignsWithItsKey) {
  ASSERT_TRUE(OpenOk(m_folder));
  auto before = Snapshot(m_folder);
  auto again = OpenOk(m_folder);
  ASSERT_TRUE(again);
  EXPECT_EQ(Snapshot(m_folder), before);

  SslPtr ssl = NewSsl();
  std::string error;
  ASSERT_TRUE(again->UseLeaf(ssl.get(), "reopened.test", error)) << error;
  EXPECT_TRUE(VerifiesAgainst(SSL_get_certificate(ssl.get()), m_folder + "/ca.pem"));
}

// The first authority's certificate re-signed with dates in the past.
void ExpireCertificate(const std::string& folder) {
  X509Ptr cert = ReadCertificate(folder + "/ca.pem");
  EvpKeyPtr key = ReadKey(folder + "/ca.key");
  ASSERT_TRUE(cert && key);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3 * 86400);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), -86400);
  ASSERT_GT(X509_sign(cert.get(), key.get(), EVP_sha256()), 0);
  WriteCertificate(folder + "/ca.pem", cert.get());
}

TEST_F(CertAuthorityTest, ADamagedAuthorityIsReportedAndNeverReplaced) {
  struct CCase {
    const char* name;
    std::function<void(const std::string& folder, const std::string& scratch)> damage;
    const char* expected;
  };
  const std::vector<CCase> cases = {
      {"corrupt key", [](auto& f, auto&) { WriteFile(f + "/ca.key", "-----BEGIN PRIVATE KEY-----\nnope\n"); },
       "ca.key is not a readable private key"},
      {"key of another authority",
       [](auto& f, auto& s) {
         std::string error;
         ASSERT_TRUE(CCertAuthority::Open(s + "/other", error)) << error;
         fs::copy_file(s + "/other/ca.key", f + "/ca.key", fs::copy_options::overwrite_existing);
       },
       "ca.key is not the key of"},
      {"key readable by others", [](auto& f, auto&) { chmod((f + "/ca.key").c_str(), 0644); }, "chmod 600"},
      {"key is a symbolic link",
       [](auto& f, auto& s) {
         fs::rename(f + "/ca.key", s + "/moved.key");
         fs::create_symlink(s + "/moved.key", f + "/ca.key");
       },
       "ca.key is a symbolic link"},
      {"folder readable by the group", [](auto& f, auto&) { chmod(f.c_str(), 0750); }, "chmod 700"},
      {"key missing", [](auto& f, auto&) { fs::remove(f + "/ca.key"); }, "ca.key is missing"},
      {"certificate corrupt", [](auto& f, auto&) { WriteFile(f + "/ca.pem", "not a certificate"); },
       "ca.pem is not a readable certificate"},
      {"certificate expired", [](auto& f, auto&) { ExpireCertificate(f); }, "has expired: remove"},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string folder = m_temp.Path() + "/" + c.name;
    std::string scratch = m_temp.Path() + "/scratch-" + c.name;
    fs::create_directories(scratch);
    ASSERT_TRUE(OpenOk(folder));
    c.damage(folder, scratch);
    auto damaged = Snapshot(folder);

    std::string error;
    EXPECT_FALSE(CCertAuthority::Open(folder, error));
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    EXPECT_EQ(Snapshot(folder), damaged);
  }
}

TEST_F(CertAuthorityTest, LeavesForNamesAndAddressesVerifyAgainstTheAuthority) {
  auto authority = OpenOk(m_folder);
  ASSERT_TRUE(authority);
  std::string longest;  // 253 bytes: labels of 63, the most a DNS name holds
  while (longest.size() < 253) longest += std::string(std::min<std::size_t>(63, 252 - longest.size()), 'a') + ".";
  longest.back() = 'z';
  struct CCase {
    std::string host;
    std::string name;  // as a client checks it
    bool ip;
  };
  const std::vector<CCase> cases = {
      {"example.test", "example.test", false},
      {"Mixed.Case.TEST", "mixed.case.test", false},
      {longest, longest, false},
      {"127.0.0.1", "127.0.0.1", true},
      {"[::1]", "::1", true},
      {"2001:db8::5", "2001:db8::5", true},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.host);
    SslPtr ssl = NewSsl();
    std::string error;
    ASSERT_TRUE(authority->UseLeaf(ssl.get(), c.host, error)) << error;
    X509* leaf = SSL_get_certificate(ssl.get());
    ASSERT_TRUE(leaf);
    EXPECT_TRUE(VerifiesAgainst(leaf, authority->CertificatePath()));
    EXPECT_EQ(SSL_check_private_key(ssl.get()), 1);
    if (c.ip) {
      EXPECT_EQ(X509_check_ip_asc(leaf, c.name.c_str(), 0), 1);
    } else {
      EXPECT_EQ(X509_check_host(leaf, c.name.data(), c.name.size(), 0, nullptr), 1);
    }
    EXPECT_EQ(X509_check_host(leaf, "other.test", 0, 0, nullptr), 0);
    EXPECT_EQ(CommonName(leaf), c.name.substr(0, 64));
    EXPECT_LT(LifetimeDays(leaf), 398);
    EXPECT_GE(LifetimeDays(leaf), 390);
    STACK_OF(X509)* chain = nullptr;
    SSL_get0_chain_certs(ssl.get(), &chain);
    ASSERT_EQ(chain ? sk_X509_num(chain) : 0, 1);
    EXPECT_EQ(CommonName(sk_X509_value(chain, 0)).rfind("Wirelens Local Authority", 0), 0u);
  }
}

TEST_F(CertAuthorityTest, HostsThatAreNotNamesGetNoLeaf) {
  auto authority = OpenOk(m_folder);
  ASSERT_TRUE(authority);
  const std::vector<std::string> hosts = {
      "", std::string(254, 'a'), "a b.test", "bad\n.test", "host.test:443", "[example.test]",
      std::string("127.0.0.1\0.evil.test", 20), "caf\xc3\xa9.test", "a,DNS:b.test",
  };
  for (const std::string& host : hosts) {
    SCOPED_TRACE(testing::PrintToString(host));
    SslPtr ssl = NewSsl();
    std::string error;
    EXPECT_FALSE(authority->UseLeaf(ssl.get(), host, error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(SSL_get_certificate(ssl.get()), nullptr);
  }
}

TEST_F(CertAuthorityTest, AHostKeepsOneLeafEvenWhenManyConnectionsAskAtOnce) {
  auto authority = OpenOk(m_folder);
  ASSERT_TRUE(authority);
  auto leafFor = [&](SSL* ssl, const std::string& host) {
    std::string error;
    EXPECT_TRUE(authority->UseLeaf(ssl, host, error)) << error;
    return SSL_get_certificate(ssl);
  };
  SslPtr a = NewSsl(), b = NewSsl(), c = NewSsl();
  X509* first = leafFor(a.get(), "cached.test");
  EXPECT_EQ(leafFor(b.get(), "CACHED.test"), first);
  EXPECT_NE(leafFor(c.get(), "another.test"), first);

  constexpr int kThreads = 8;
  std::vector<SslPtr> ssls;
  for (int i = 0; i < kThreads; ++i) ssls.push_back(NewSsl());
  std::vector<X509*> leaves(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      start.arrive_and_wait();
      leaves[i] = leafFor(ssls[i].get(), "burst.test");
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_NE(leaves[0], nullptr);
  for (X509* leaf : leaves) EXPECT_EQ(leaf, leaves[0]);
}

// Two monitors started together on a new folder: one makes the authority, the
// other opens what it made, and neither is told to delete it.
TEST_F(CertAuthorityTest, MonitorsCreatingOneNewAuthorityAtOnceAllOpenTheSameOne) {
  constexpr int kRounds = 20, kThreads = 3;
  for (int round = 0; round < kRounds; ++round) {
    const std::string folder = m_temp.Path() + "/race-" + std::to_string(round);
    std::vector<std::shared_ptr<CCertAuthority>> opened(kThreads);
    std::vector<std::string> errors(kThreads);
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        opened[i] = CCertAuthority::Open(folder, errors[i]);
      });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
      ASSERT_TRUE(opened[i]) << "round " << round << ": " << errors[i];
      SslPtr ssl = NewSsl();
      std::string error;
      ASSERT_TRUE(opened[i]->UseLeaf(ssl.get(), "race.test", error)) << error;
      EXPECT_TRUE(VerifiesAgainst(SSL_get_certificate(ssl.get()), folder + "/ca.pem")) << "round " << round;
    }
    EXPECT_EQ(Snapshot(folder).size(), 3u) << "no temporary file is left behind";
  }
}

// --ca-dir in a shared folder: a link of another user on the way could swap
// the authority between the check and a later read by path, so it is
// refused; a link of this user is followed, and the path given out for the
// certificate has no link left in it.
TEST_F(CertAuthorityTest, TheFolderIsReachedWithoutLinksOfOtherUsers) {
  const std::string real = fs::canonical(m_temp.Path()).string() + "/real";
  fs::create_directories(real);
  fs::create_directory_symlink(real, m_temp.Path() + "/mine");
  auto authority = OpenOk(m_temp.Path() + "/mine/ca");
  ASSERT_TRUE(authority);
  EXPECT_EQ(authority->CertificatePath(), real + "/ca/ca.pem");

  const std::string shared = m_temp.Path() + "/shared";
  fs::create_directory_symlink(real, shared);
  if (lchown(shared.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "only root can make a link of another user";
  std::string error;
  EXPECT_FALSE(CCertAuthority::Open(shared + "/ca", error));
  EXPECT_EQ(error, shared + " is a symbolic link of another user: refused");
}

// A disk that fills while the authority is made (here: a file size limit in
// a child process) leaves nothing behind, so the next start makes one.
TEST_F(CertAuthorityTest, AFailureWhileMakingTheAuthorityLeavesNothingBehind) {
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails instead of killing
    const rlimit limit{400, 400};  // the key fits, the certificate does not
    setrlimit(RLIMIT_FSIZE, &limit);
    std::string error;
    bool opened = CCertAuthority::Open(m_folder, error) != nullptr;
    ssize_t written = write(report[1], error.data(), error.size());
    _exit(opened || written < 0 ? 1 : 0);
  }
  close(report[1]);
  char buf[512] = {};
  ssize_t n = read(report[0], buf, sizeof buf - 1);
  close(report[0]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child made an authority";
  EXPECT_NE(std::string(buf, n > 0 ? n : 0).find("File too large"), std::string::npos) << buf;

  const fs::path parent = fs::path(m_folder).parent_path();
  EXPECT_FALSE(fs::exists(m_folder));
  EXPECT_TRUE(fs::is_empty(parent)) << "no temporary folder is left behind";
  auto authority = OpenOk(m_folder);
  ASSERT_TRUE(authority);
  EXPECT_EQ(Snapshot(m_folder).size(), 3u);
}

// The proxy gives the CONNECT host's leaf first and the SNI name's from the
// certificate callback; a client that trusts only ca.pem must accept the latter.
int UseLeafForServerName(SSL* ssl, int*, void* arg) {
  const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
  std::string error;
  return name && static_cast<CCertAuthority*>(arg)->UseLeaf(ssl, name, error) ? SSL_TLSEXT_ERR_OK
                                                                             : SSL_TLSEXT_ERR_ALERT_FATAL;
}

bool Progressing(SSL* ssl, int result) { return result == 1 || SSL_get_error(ssl, result) == SSL_ERROR_WANT_READ; }

// Both ends over a memory pair, each turn moving what the other wrote.
bool Handshake(SSL* client, SSL* server) {
  for (int round = 0; round < 20; ++round) {
    int c = SSL_do_handshake(client);
    int s = SSL_do_handshake(server);
    if (c == 1 && s == 1) return true;
    if (!Progressing(client, c) || !Progressing(server, s)) return false;
  }
  return false;
}

TEST_F(CertAuthorityTest, AClientTrustingTheAuthorityAcceptsTheLeafForItsServerName) {
  auto authority = OpenOk(m_folder);
  ASSERT_TRUE(authority);
  SSL_CTX_set_tlsext_servername_callback(m_server.get(), UseLeafForServerName);
  SSL_CTX_set_tlsext_servername_arg(m_server.get(), authority.get());
  SslCtxPtr clientCtx(SSL_CTX_new(TLS_client_method()));
  ASSERT_EQ(SSL_CTX_load_verify_locations(clientCtx.get(), authority->CertificatePath().c_str(), nullptr), 1);
  SSL_CTX_set_verify(clientCtx.get(), SSL_VERIFY_PEER, nullptr);

  SslPtr server = NewSsl();
  SslPtr client(SSL_new(clientCtx.get()));
  std::string error;
  ASSERT_TRUE(authority->UseLeaf(server.get(), "connect.test", error)) << error;
  SSL_set_tlsext_host_name(client.get(), "sni.test");
  SSL_set1_host(client.get(), "sni.test");
  BIO *clientEnd = nullptr, *serverEnd = nullptr;
  ASSERT_EQ(BIO_new_bio_pair(&clientEnd, 0, &serverEnd, 0), 1);
  SSL_set_bio(client.get(), clientEnd, clientEnd);
  SSL_set_bio(server.get(), serverEnd, serverEnd);
  SSL_set_connect_state(client.get());
  SSL_set_accept_state(server.get());

  ASSERT_TRUE(Handshake(client.get(), server.get())) << TakeOpenSslError();
  EXPECT_EQ(SSL_get_verify_result(client.get()), X509_V_OK);
  X509Ptr peer(SSL_get1_peer_certificate(client.get()));
  ASSERT_TRUE(peer);
  EXPECT_EQ(CommonName(peer.get()), "sni.test");
}

TEST(LeafCacheTest, KeepsTheMostRecentHostsAndForgetsFailures) {
  CLeafCache cache(2);
  std::map<std::string, int> made;
  std::string error;
  auto get = [&](const std::string& host, bool fail = false) {
    return cache.Get(host, [&](std::string& why) -> LeafPtr {
      ++made[host];
      if (fail) why = "no key";
      return fail ? nullptr : std::make_shared<CLeaf>();
    }, error);
  };
  LeafPtr a = get("a");
  get("b");
  EXPECT_EQ(get("a"), a);  // a is now the most recent
  get("c");                // so b goes
  EXPECT_EQ(get("a"), a);
  get("b");
  EXPECT_EQ(made, (std::map<std::string, int>{{"a", 1}, {"b", 2}, {"c", 1}}));

  EXPECT_EQ(get("d", true), nullptr);
  EXPECT_EQ(error, "no key");
  EXPECT_NE(get("d"), nullptr);
  EXPECT_EQ(made["d"], 2);
}

// The folder: XDG_DATA_HOME when absolute (as the XDG rules say), else HOME.
TEST(CertAuthorityFolderTest, DefaultFolderFollowsXdgDataHomeOnlyWhenAbsolute) {
  std::string oldHome = std::getenv("HOME") ? std::getenv("HOME") : "";
  const char* oldData = std::getenv("XDG_DATA_HOME");
  std::string keptData = oldData ? oldData : "";
  setenv("HOME", "/home/someone", 1);
  struct CCase {
    const char* data;  // null: unset
    const char* expected;
  };
  for (const CCase& c : {CCase{"/data", "/data/wirelens/ca"},
                         CCase{"relative/data", "/home/someone/.local/share/wirelens/ca"},
                         CCase{"", "/home/someone/.local/share/wirelens/ca"},
                         CCase{nullptr, "/home/someone/.local/share/wirelens/ca"}}) {
    if (c.data) setenv("XDG_DATA_HOME", c.data, 1); else unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(CCertAuthority::DefaultFolder(), c.expected) << (c.data ? c.data : "(unset)");
  }
  setenv("HOME", oldHome.c_str(), 1);
  if (oldData) setenv("XDG_DATA_HOME", keptData.c_str(), 1); else unsetenv("XDG_DATA_HOME");
}

// The export front ends use for --ca-path and --trust-ca.
TEST_F(CertAuthorityTest, PrepareAuthorityGivesTheCertificatePathOrTheReason) {
  ASSERT_EQ(SetCaptureOption("ca-dir", m_folder.c_str()), 0);
  char path[4096];
  ASSERT_EQ(PrepareAuthority(path, sizeof path), 0);
  EXPECT_EQ(std::string(path), m_folder + "/ca.pem");
  EXPECT_TRUE(ReadCertificate(path));
  char cut[8];
  ASSERT_EQ(PrepareAuthority(cut, sizeof cut), 0);
  EXPECT_EQ(std::string(cut), m_folder.substr(0, 7));

  chmod(m_folder.c_str(), 0755);
  EXPECT_EQ(PrepareAuthority(path, sizeof path), -1);
  char message[1024];
  GetCaptureStatus(message, sizeof message);
  EXPECT_NE(std::string(message).find("chmod 700 " + m_folder), std::string::npos) << message;
  SetCaptureOption("ca-dir", "");
  CloseHTTP();
}

}  // namespace
}  // namespace tapline
