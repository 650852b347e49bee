#include "tapline/SniffReassembler.h"

#include <arpa/inet.h>

#include <cstring>
#include <string>

#include <tins/exceptions.h>
#include <tins/ip.h>
#include <tins/ipv6.h>
#include <tins/packet.h>
#include <tins/tcp.h>

#include "tapline/SniffFrame.h"

namespace tapline {

using Tins::TCPIP::Flow;
using Tins::TCPIP::Stream;

struct CSniffReassembler::Connection {
  std::unique_ptr<CStreamPair> pair;
  Stream* stream = nullptr;
  FlowKey clientKey;
  bool closed[2] = {false, false};  // by Dir: its FIN was handed on
  bool ignored = false;             // not HTTP or reset: libtins keeps no data for it

  Flow& FlowOf(Dir dir) { return dir == Dir::Client ? stream->client_flow() : stream->server_flow(); }
};

namespace {

// Sequence numbers compared across wrap-around: a comes after b.
bool SeqAfter(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0; }

CTcpEndpoint Endpoint(const std::string& address, uint16_t port, bool v6) {
  CTcpEndpoint e;
  e.addressSize = v6 ? 16 : 4;
  inet_pton(v6 ? AF_INET6 : AF_INET, address.c_str(), e.address);
  e.port = port;
  return e;
}

// "address[:port]", the port left out when it is 80.
std::string Authority(const std::string& address, uint16_t port, bool v6) {
  std::string text = v6 ? "[" + address + "]" : address;
  return port == 80 ? text : text + ":" + std::to_string(port);
}

// Where a flow's next byte should be: after its FIN, one past its data.
uint32_t NextExpected(const Flow& flow) {
  return flow.sequence_number() + (flow.state() == Flow::FIN_SENT && flow.buffered_payload().empty() ? 1 : 0);
}

bool HasData(const Flow& flow) { return flow.state() == Flow::ESTABLISHED || flow.state() == Flow::FIN_SENT; }

// The key's form of an address: the same bytes from a packet and from a stream.
void CopyAddress(const Tins::IPv4Address& a, std::array<uint8_t, 16>& out) {
  uint32_t v = a;
  std::memcpy(out.data(), &v, 4);
}

void CopyAddress(const Tins::IPv6Address& a, std::array<uint8_t, 16>& out) { std::copy(a.begin(), a.end(), out.begin()); }

}  // namespace

std::size_t CSniffReassembler::FlowKeyHash::operator()(const FlowKey& k) const {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](const uint8_t* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  };
  mix(k.src.data(), k.src.size());
  mix(k.dst.data(), k.dst.size());
  uint16_t ports[2] = {k.sport, k.dport};
  mix(reinterpret_cast<const uint8_t*>(ports), sizeof ports);
  return static_cast<std::size_t>(h);
}

CSniffReassembler::CSniffReassembler(CSniffShared& shared, Attribute attribute, std::chrono::seconds idleLimit)
    : m_shared(shared), m_attribute(std::move(attribute)) {
  m_follower.follow_partial_streams(true);
  m_follower.stream_keep_alive(idleLimit);
  m_follower.new_stream_callback([this](Stream& s) { OnNewStream(s); });
  m_follower.stream_termination_callback(
      [this](Stream& s, Tins::TCPIP::StreamFollower::TerminationReason why) { OnTerminated(s, why); });
}

CSniffReassembler::~CSniffReassembler() = default;

CSniffReassembler::FlowKey CSniffReassembler::KeyOf(const Tins::PDU& ip, const Tins::TCP& tcp) {
  FlowKey key;
  if (const auto* v4 = ip.find_pdu<Tins::IP>()) {
    CopyAddress(v4->src_addr(), key.src);
    CopyAddress(v4->dst_addr(), key.dst);
  } else if (const auto* v6 = ip.find_pdu<Tins::IPv6>()) {
    CopyAddress(v6->src_addr(), key.src);
    CopyAddress(v6->dst_addr(), key.dst);
  }
  key.sport = tcp.sport();
  key.dport = tcp.dport();
  return key;
}

void CSniffReassembler::OnFrame(int linkType, const uint8_t* data, std::size_t size, const timeval& ts) {
  std::unique_ptr<Tins::PDU> pdu = ParseFrame(linkType, data, size);
  const Tins::TCP* tcp = pdu ? pdu->find_pdu<Tins::TCP>() : nullptr;
  if (!tcp) return;
  FlowKey key = KeyOf(*pdu, *tcp);
  CheckAcknowledged(key, *tcp);
  Tins::Packet packet(pdu.release(), Tins::Timestamp(ts), Tins::Packet::own_pdu());
  try {
    m_follower.process_packet(packet);
  } catch (const Tins::exception_base&) {
    return;  // a segment libtins cannot place; its stream goes on with the next
  }
  CheckHalfClose(key);
}

CSniffReassembler::FlowKey CSniffReassembler::ClientKeyOf(const Stream& s) {
  FlowKey key;
  if (s.is_v6()) {
    CopyAddress(s.client_addr_v6(), key.src);
    CopyAddress(s.server_addr_v6(), key.dst);
  } else {
    CopyAddress(s.client_addr_v4(), key.src);
    CopyAddress(s.server_addr_v4(), key.dst);
  }
  key.sport = s.client_port();
  key.dport = s.server_port();
  return key;
}

void CSniffReassembler::OnNewStream(Stream& s) {
  auto c = std::make_shared<Connection>();
  c->stream = &s;
  const bool v6 = s.is_v6();
  std::string clientAddress = v6 ? s.client_addr_v6().to_string() : s.client_addr_v4().to_string();
  std::string serverAddress = v6 ? s.server_addr_v6().to_string() : s.server_addr_v4().to_string();
  CTcpEndpoint client = Endpoint(clientAddress, s.client_port(), v6);
  CTcpEndpoint server = Endpoint(serverAddress, s.server_port(), v6);
  // Asked at the first request, when the client end is sure (a stream joined
  // mid-stream may turn out the other way round).
  CStreamPair::Identify identify = [this, client, server](bool swapped) {
    if (!m_attribute) return CClientIdentity{};
    return swapped ? m_attribute(server, client) : m_attribute(client, server);
  };
  c->pair = std::make_unique<CStreamPair>(m_shared, std::move(identify), Authority(serverAddress, s.server_port(), v6),
                                          s.is_partial_stream());
  Connection* raw = c.get();
  s.client_data_callback([this, raw](Stream&) { OnData(*raw, Dir::Client); });
  s.server_data_callback([this, raw](Stream&) { OnData(*raw, Dir::Server); });
  s.stream_closed_callback([this, raw](Stream&) { OnClosed(*raw); });

  FlowKey key = ClientKeyOf(s);
  FlowKey back{key.dst, key.src, key.dport, key.sport};
  c->clientKey = key;
  m_flows[back] = {c, false};
  m_flows[key] = {std::move(c), true};
}

void CSniffReassembler::OnData(Connection& c, Dir dir) {
  Flow& flow = c.FlowOf(dir);
  auto& payload = flow.payload();
  Deliver(c, dir, {reinterpret_cast<const char*>(payload.data()), payload.size()});
}

void CSniffReassembler::Deliver(Connection& c, Dir dir, std::string_view bytes) {
  c.pair->Feed(dir, bytes);
  if (c.pair->Dead() && !c.ignored) {
    c.ignored = true;
    c.stream->ignore_client_data();
    c.stream->ignore_server_data();
  }
}

// A segment from one side acknowledges the other side's bytes: any it
// acknowledges beyond what the capture delivered were lost to the capture.
void CSniffReassembler::CheckAcknowledged(const FlowKey& key, const Tins::TCP& tcp) {
  if (!(tcp.flags() & Tins::TCP::ACK)) return;
  auto it = m_flows.find(key);
  if (it == m_flows.end() || it->second.connection->ignored) return;
  Connection& c = *it->second.connection;
  Dir other = it->second.fromClient ? Dir::Server : Dir::Client;
  const Flow& flow = c.FlowOf(other);
  if (HasData(flow) && SeqAfter(tcp.ack_seq(), NextExpected(flow))) SkipGap(c, other, tcp.ack_seq());
}

// Moves past each hole below acknowledged, delivering the buffered bytes between holes.
void CSniffReassembler::SkipGap(Connection& c, Dir dir, uint32_t acknowledged) {
  Flow& flow = c.FlowOf(dir);
  constexpr int kMostHoles = 64;
  for (int i = 0; i < kMostHoles && SeqAfter(acknowledged, NextExpected(flow)) && !c.ignored; ++i) {
    c.pair->Gap(dir);
    uint32_t to = acknowledged;
    for (const auto& [seq, bytes] : flow.buffered_payload())
      if (SeqAfter(to, seq) && SeqAfter(seq, flow.sequence_number())) to = seq;
    flow.advance_sequence(to);
    Drain(c, dir);
  }
}

// Hands on the buffered chunks that now follow on from the flow's position.
void CSniffReassembler::Drain(Connection& c, Dir dir) {
  Flow& flow = c.FlowOf(dir);
  for (;;) {
    auto& buffered = flow.buffered_payload();
    auto it = buffered.find(flow.sequence_number());
    if (it == buffered.end() || c.ignored) return;
    std::string bytes(it->second.begin(), it->second.end());
    flow.advance_sequence(it->first + static_cast<uint32_t>(bytes.size()));
    Deliver(c, dir, bytes);
  }
}

// A FIN is handed on once the bytes before it are all there; a reset ends
// the connection at once (the other side sends nothing after it).
void CSniffReassembler::CheckHalfClose(const FlowKey& key) {
  auto it = m_flows.find(key);
  if (it == m_flows.end() || it->second.connection->ignored) return;
  Connection& c = *it->second.connection;
  if (c.FlowOf(Dir::Client).state() == Flow::RST_SENT || c.FlowOf(Dir::Server).state() == Flow::RST_SENT) {
    c.pair->Abort("the connection was reset");
    c.ignored = true;
    c.stream->ignore_client_data();
    c.stream->ignore_server_data();
    return;
  }
  for (Dir dir : {Dir::Client, Dir::Server}) {
    const Flow& flow = c.FlowOf(dir);
    bool& closed = c.closed[dir == Dir::Client ? 0 : 1];
    if (!closed && flow.state() == Flow::FIN_SENT && flow.buffered_payload().empty()) {
      closed = true;
      c.pair->Close(dir);
    }
  }
}

void CSniffReassembler::OnClosed(Connection& c) {
  auto found = m_flows.find(c.clientKey);
  if (found == m_flows.end()) return;
  ConnectionPtr keep = found->second.connection;
  bool reset = false;
  for (Dir dir : {Dir::Client, Dir::Server}) {
    Flow& flow = c.FlowOf(dir);
    reset = reset || flow.state() == Flow::RST_SENT;
    if (!flow.buffered_payload().empty()) {  // the FIN came; some bytes before it never did
      uint32_t last = flow.buffered_payload().rbegin()->first;
      SkipGap(c, dir, last + static_cast<uint32_t>(flow.buffered_payload().rbegin()->second.size()));
    }
  }
  if (reset) {
    c.pair->Abort("the connection was reset");
  } else {
    for (Dir dir : {Dir::Client, Dir::Server})
      if (!c.closed[dir == Dir::Client ? 0 : 1]) c.pair->Close(dir);
  }
  Forget(c);
}

void CSniffReassembler::OnTerminated(Stream& s, Tins::TCPIP::StreamFollower::TerminationReason why) {
  auto it = m_flows.find(ClientKeyOf(s));
  if (it == m_flows.end()) return;
  ConnectionPtr c = it->second.connection;
  c->pair->Abort(why == Tins::TCPIP::StreamFollower::TIMEOUT ? "timed out: no packets for 2 minutes" : "capture gap");
  Forget(*c);
}

void CSniffReassembler::Forget(Connection& c) {
  FlowKey key = c.clientKey;
  FlowKey back{key.dst, key.src, key.dport, key.sport};
  m_flows.erase(back);
  m_flows.erase(key);  // may free c: last
}

void CSniffReassembler::Finish() {
  for (auto& [key, entry] : m_flows)
    if (entry.fromClient) entry.connection->pair->Abort("the capture ended");
  m_flows.clear();
}

}  // namespace tapline
