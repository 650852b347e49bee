#include "tapline/EbpfStreams.h"

#include <algorithm>
#include <vector>

#include "tapline/SniffAttribution.h"
#include "tapline/StreamPairLines.h"

namespace tapline {

struct CEbpfStreams::Connection {
  std::unique_ptr<CStreamPair> pair;
  uint64_t next[2] = {0, 0};  // the sequence number expected of writes, of reads
  bool roleKnown = false;
  bool writesAreClient = true;  // the program is the client (false: a server, e.g. nginx)
  CClientIdentity identity;
  uint64_t sweep = 0;  // the sweep count at its last record
};

namespace {

std::size_t Index(CEbpfStreams::Kind kind) { return kind == CEbpfStreams::Kind::Write ? 0 : 1; }

constexpr uint16_t kHttpsPort = 443;

// An IPv4 peer of an IPv6 socket (::ffff:a.b.c.d) shown as IPv4.
CTcpEndpoint Unmapped(CTcpEndpoint e) {
  static constexpr uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (e.addressSize == 16 && std::equal(kMapped, kMapped + 12, e.address)) {
    std::copy(e.address + 12, e.address + 16, e.address);
    e.addressSize = 4;
  }
  return e;
}

// Whether bytes begin what a client sends first.
bool StartsRequest(std::string_view bytes) {
  StreamStart start = ClassifyStreamStart(bytes);
  return start == StreamStart::Http1 || start == StreamStart::Http2Preface;
}

}  // namespace

CEbpfStreams::CEbpfStreams(CSniffShared& shared, Identify identify)
    : m_shared(shared), m_identify(std::move(identify)) {}

CEbpfStreams::~CEbpfStreams() = default;

CClientIdentity CEbpfStreams::Who(const Record& record) const {
  return m_identify ? m_identify(record.tgid, record.uid, record.comm) : CClientIdentity{};
}

void CEbpfStreams::Start(Connection& c, const Record& record, Key key) {
  if (!record.data.empty()) {
    c.roleKnown = true;
    c.writesAreClient = record.kind == Kind::Write || !StartsRequest(record.data);
  }
  std::string server = kUnknownServer;
  if (auto told = m_addresses.find(key); told != m_addresses.end()) {
    const CSocketEnds& ends = told->second.ends;
    server = CSniffAttribution::Authority(Unmapped(c.writesAreClient ? ends.remote : ends.local), kHttpsPort);
    c.identity = std::move(told->second.identity);
    m_addresses.erase(told);
  } else {
    c.identity = Who(record);
  }
  // A connection first seen part-way looks for the next request line.
  const bool midStream = record.seq != 0;
  c.pair = std::make_unique<CStreamPair>(m_shared, [&c] { return c.identity; }, std::move(server), midStream);
}

CEbpfStreams::Connection& CEbpfStreams::Find(const Record& record) {
  const Key key{record.tgid, record.ssl};
  auto it = m_connections.find(key);
  if (it != m_connections.end() && record.seq < it->second->next[Index(record.kind)]) {
    // Numbers start again: that connection ended unseen and another took its place.
    End(key);
    it = m_connections.end();
  }
  if (it == m_connections.end()) {
    it = m_connections.emplace(key, std::make_unique<Connection>()).first;
    Start(*it->second, record, key);
    it->second->next[Index(record.kind)] = record.seq;  // what came before is not ours to miss
  }
  return *it->second;
}

void CEbpfStreams::OnRecord(const Record& record) {
  const Key key{record.tgid, record.ssl};
  if (record.kind == Kind::Address) {
    Told& told = m_addresses[key] = {record.ends, Who(record)};  // for the connection that starts there next
    if (!record.program.empty()) told.identity.program = record.program;
    return;
  }
  if (record.kind == Kind::Free) {
    m_addresses.erase(key);
    return End(key);
  }
  Connection& c = Find(record);
  c.sweep = m_nSweep;
  if (!c.roleKnown && !record.data.empty()) {
    c.roleKnown = true;
    c.writesAreClient = record.kind == Kind::Write || !StartsRequest(record.data);
  }
  const bool fromClient = (record.kind == Kind::Write) == c.writesAreClient;
  const auto dir = fromClient ? CStreamPair::Dir::Client : CStreamPair::Dir::Server;
  uint64_t& next = c.next[Index(record.kind)];
  if (record.seq > next) {
    m_nSkipped += record.seq - next;
    c.pair->Gap(dir);
  }
  next = record.seq + 1;
  if (!record.data.empty() && !c.pair->Dead()) c.pair->Feed(dir, record.data);
}

void CEbpfStreams::End(Key key) {
  auto it = m_connections.find(key);
  if (it == m_connections.end()) return;
  it->second->pair->Close(CStreamPair::Dir::Client);
  it->second->pair->Close(CStreamPair::Dir::Server);
  m_connections.erase(it);
}

void CEbpfStreams::Sweep(const std::function<bool(uint32_t tgid)>& alive) {
  std::vector<Key> gone;
  for (const auto& [key, c] : m_connections)
    if (c->sweep < m_nSweep && !alive(key.first)) gone.push_back(key);
  for (const Key& key : gone) End(key);
  std::erase_if(m_addresses, [&](const auto& told) { return !alive(told.first.first); });
  ++m_nSweep;
}

void CEbpfStreams::Finish() {
  for (auto& [key, c] : m_connections) c->pair->Abort("the capture stopped");
  m_connections.clear();
}

}  // namespace tapline
