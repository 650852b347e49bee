#include "tapline/EbpfStreams.h"

#include <vector>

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

// Whether bytes begin what a client sends first.
bool StartsRequest(std::string_view bytes) {
  StreamStart start = ClassifyStreamStart(bytes);
  return start == StreamStart::Http1 || start == StreamStart::Http2Preface;
}

}  // namespace

CEbpfStreams::CEbpfStreams(CSniffShared& shared, Identify identify)
    : m_shared(shared), m_identify(std::move(identify)) {}

CEbpfStreams::~CEbpfStreams() = default;

void CEbpfStreams::Start(Connection& c, const Record& record) {
  c.identity = m_identify ? m_identify(record.tgid, record.uid, record.comm) : CClientIdentity{};
  // A connection first seen part-way looks for the next request line.
  const bool midStream = record.seq != 0;
  c.pair = std::make_unique<CStreamPair>(m_shared, [&c] { return c.identity; }, kUnknownServer, midStream);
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
    Start(*it->second, record);
    it->second->next[Index(record.kind)] = record.seq;  // what came before is not ours to miss
  }
  return *it->second;
}

void CEbpfStreams::OnRecord(const Record& record) {
  if (record.kind == Kind::Free) return End({record.tgid, record.ssl});
  Connection& c = Find(record);
  c.sweep = m_nSweep;
  if (!c.roleKnown && !record.data.empty()) {
    c.roleKnown = true;
    c.writesAreClient = record.kind == Kind::Write ? true : !StartsRequest(record.data);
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
  ++m_nSweep;
}

void CEbpfStreams::Finish() {
  for (auto& [key, c] : m_connections) c->pair->Abort("the capture stopped");
  m_connections.clear();
}

}  // namespace tapline
