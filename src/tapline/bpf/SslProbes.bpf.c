// Uprobes on OpenSSL's read and write calls: the plaintext each call moved,
// with the process, user and SSL*, into a ring buffer for user space.
#include "vmlinux.h"

#include <bpf/bpf_core_read.h>
#include <bpf/bpf_endian.h>
#include <bpf/bpf_helpers.h>
#include <bpf/bpf_tracing.h>

#include "SslEvent.h"

char LICENSE[] SEC("license") = "GPL";

struct {
  __uint(type, BPF_MAP_TYPE_RINGBUF);
  __uint(max_entries, 16 << 20);
} events SEC(".maps");

// Records the ring had no room for, and bytes beyond what one call may carry.
struct {
  __uint(type, BPF_MAP_TYPE_ARRAY);
  __uint(max_entries, 1);
  __type(key, u32);
  __type(value, u64);
} lost SEC(".maps");

// A call between its entry and its return, by thread.
struct call {
  u64 ssl;
  u64 buf;
  u64 countAt;  // the _ex functions' size_t* of bytes done; 0 for the others
};

struct {
  __uint(type, BPF_MAP_TYPE_HASH);
  __uint(max_entries, 16384);
  __type(key, u64);
  __type(value, struct call);
} calls SEC(".maps");

struct conn_key {
  u64 ssl;
  u32 tgid;
  u32 kind;
};

// The next sequence number of each connection's direction. LRU: connections
// that end without SSL_free give way; user space sees their numbers restart.
struct {
  __uint(type, BPF_MAP_TYPE_LRU_HASH);
  __uint(max_entries, 65536);
  __type(key, struct conn_key);
  __type(value, u64);
} seqs SEC(".maps");

// The connections whose socket addresses were told (a value of 1), so that
// each is told once; SSL_free forgets it for the next connection there.
struct ssl_key {
  u64 ssl;
  u32 tgid;
  u32 pad;
};

struct {
  __uint(type, BPF_MAP_TYPE_LRU_HASH);
  __uint(max_entries, 65536);
  __type(key, struct ssl_key);
  __type(value, u8);
} addressed SEC(".maps");

// User space is woken only once this much waits; else it looks every few ms.
// A wake-up per record cost the traced programs most of their throughput.
#define WAKE_BYTES (1 << 20)

static __always_inline u64 wake_flag(void) {
  long waiting = bpf_ringbuf_query(&events, BPF_RB_AVAIL_DATA);
  return waiting >= WAKE_BYTES ? BPF_RB_FORCE_WAKEUP : BPF_RB_NO_WAKEUP;
}

static __always_inline long output(void* record, u64 size) {
  return bpf_ringbuf_output(&events, record, size, wake_flag());
}

// One record is put together here, then copied into the ring only as long as
// its data: most reads and writes are far shorter than a chunk.
struct {
  __uint(type, BPF_MAP_TYPE_PERCPU_ARRAY);
  __uint(max_entries, 1);
  __type(key, u32);
  __type(value, struct ssl_event);
} scratch SEC(".maps");

static __always_inline void count_lost(void) {
  u32 zero = 0;
  u64* n = bpf_map_lookup_elem(&lost, &zero);
  if (n) __sync_fetch_and_add(n, 1);
}

static __always_inline u64* next_seq(struct conn_key* key) {
  u64* next = bpf_map_lookup_elem(&seqs, key);
  if (next) return next;
  u64 zero = 0;
  bpf_map_update_elem(&seqs, key, &zero, BPF_NOEXIST);
  return bpf_map_lookup_elem(&seqs, key);
}

static __always_inline void fill(struct ssl_event_head* e, u64 ssl, u64 seq, u32 kind) {
  u64 id = bpf_get_current_pid_tgid();
  e->ssl = ssl;
  e->seq = seq;
  e->tgid = id >> 32;
  e->tid = (u32)id;
  e->uid = (u32)bpf_get_current_uid_gid();
  e->kind = kind;
  e->length = 0;
  bpf_get_current_comm(e->comm, sizeof e->comm);
}

static __always_inline void send(u64 ssl, u64 buf, u64 n, u32 kind) {
  struct conn_key key = {.ssl = ssl, .tgid = bpf_get_current_pid_tgid() >> 32, .kind = kind};
  u64* next = next_seq(&key);
  if (!next) return;
  u32 zero = 0;
  struct ssl_event* e = bpf_map_lookup_elem(&scratch, &zero);
  if (!e) return;
  for (int i = 0; i < SSL_EVENT_MAX_CHUNKS; i++) {
    u64 off = (u64)i * SSL_EVENT_CHUNK;
    if (off >= n) return;
    u64 len = n - off;
    if (len > SSL_EVENT_CHUNK) len = SSL_EVENT_CHUNK;
    fill(&e->head, ssl, __sync_fetch_and_add(next, 1), kind);
    if (bpf_probe_read_user(e->data, len, (const void*)(buf + off)) != 0) len = 0;
    e->head.length = len;
    if (output(e, offsetof(struct ssl_event, data) + len) != 0) count_lost();
  }
  if (n > (u64)SSL_EVENT_MAX_CHUNKS * SSL_EVENT_CHUNK) {
    // The rest cannot be carried: a skipped number makes user space see the gap.
    __sync_fetch_and_add(next, 1);
    count_lost();
  }
}

static __always_inline int enter(void* ssl, const void* buf, void* countAt) {
  u64 id = bpf_get_current_pid_tgid();
  struct call c = {.ssl = (u64)ssl, .buf = (u64)buf, .countAt = (u64)countAt};
  bpf_map_update_elem(&calls, &id, &c, BPF_ANY);
  return 0;
}

static __always_inline int leave(long ret, u32 kind) {
  u64 id = bpf_get_current_pid_tgid();
  struct call* c = bpf_map_lookup_elem(&calls, &id);
  if (!c) return 0;
  struct call copy = *c;
  bpf_map_delete_elem(&calls, &id);
  u64 n = 0;
  if (copy.countAt) {
    if (ret != 1 || bpf_probe_read_user(&n, sizeof n, (const void*)copy.countAt) != 0) return 0;
  } else {
    if (ret <= 0) return 0;
    n = (u64)ret;
  }
  send(copy.ssl, copy.buf, n, kind);
  return 0;
}

SEC("uprobe")
int BPF_KPROBE(ssl_write_enter, void* ssl, const void* buf, int num) { return enter(ssl, buf, 0); }

SEC("uprobe")
int BPF_KPROBE(ssl_write_ex_enter, void* ssl, const void* buf, u64 num, u64* written) {
  return enter(ssl, buf, written);
}

SEC("uretprobe")
int BPF_KRETPROBE(ssl_write_leave, long ret) { return leave(ret, SSL_EVENT_WRITE); }

SEC("uprobe")
int BPF_KPROBE(ssl_read_enter, void* ssl, void* buf, int num) { return enter(ssl, buf, 0); }

SEC("uprobe")
int BPF_KPROBE(ssl_read_ex_enter, void* ssl, void* buf, u64 num, u64* readBytes) {
  return enter(ssl, buf, readBytes);
}

SEC("uretprobe")
int BPF_KRETPROBE(ssl_read_leave, long ret) { return leave((int)ret, SSL_EVENT_READ); }

#define AF_INET 2
#define AF_INET6 10

// The running program's path, as parts from the file up (mount points
// crossed); 0 when it is deeper or a name longer than the parts hold.
static __always_inline u16 program_path(char path[SSL_PATH_PARTS][SSL_PATH_PART]) {
  struct task_struct* task = (struct task_struct*)bpf_get_current_task();
  struct file* exe = BPF_CORE_READ(task, mm, exe_file);
  if (!exe) return 0;
  struct dentry* d = BPF_CORE_READ(exe, f_path.dentry);
  struct mount* m = container_of(BPF_CORE_READ(exe, f_path.mnt), struct mount, mnt);
  u16 n = 0;
  for (int i = 0; i < SSL_PATH_PARTS + 8; i++) {
    struct dentry* parent = BPF_CORE_READ(d, d_parent);
    if (d == BPF_CORE_READ(m, mnt.mnt_root)) {  // the top of a mount: on to where it is mounted
      struct mount* up = BPF_CORE_READ(m, mnt_parent);
      if (up == m) return n;
      d = BPF_CORE_READ(m, mnt_mountpoint);
      m = up;
      continue;
    }
    if (d == parent) return n;  // a file system's root
    if (n >= SSL_PATH_PARTS) return 0;
    long len = bpf_probe_read_kernel_str(path[n & (SSL_PATH_PARTS - 1)], SSL_PATH_PART, BPF_CORE_READ(d, d_name.name));
    if (len <= 1 || len >= SSL_PATH_PART) return 0;
    n++;
    d = parent;
  }
  return 0;
}

// A socket send or receive: when the thread is inside a TLS read or write whose
// connection has no addresses yet, this is its socket.
static __always_inline int tell_address(struct sock* sk) {
  u64 id = bpf_get_current_pid_tgid();
  struct call* c = bpf_map_lookup_elem(&calls, &id);
  if (!c) return 0;
  u16 family = BPF_CORE_READ(sk, __sk_common.skc_family);
  if (family != AF_INET && family != AF_INET6) return 0;
  struct ssl_key key = {.ssl = c->ssl, .tgid = id >> 32};
  if (bpf_map_lookup_elem(&addressed, &key)) return 0;
  u8 one = 1;
  bpf_map_update_elem(&addressed, &key, &one, BPF_ANY);
  // Reserved in the ring, not put together in the scratch record: this may
  // run while a probe that was using it is preempted on this CPU.
  struct ssl_address_event* e = bpf_ringbuf_reserve(&events, sizeof(*e), 0);
  if (!e) {  // told at the connection's next send or receive instead
    bpf_map_delete_elem(&addressed, &key);
    return 0;
  }
  fill(&e->head, key.ssl, 0, SSL_EVENT_ADDRESS);
  struct ssl_address* a = &e->address;
  __builtin_memset(a, 0, sizeof *a);
  a->family = family;
  a->localPort = BPF_CORE_READ(sk, __sk_common.skc_num);
  a->remotePort = bpf_ntohs(BPF_CORE_READ(sk, __sk_common.skc_dport));
  if (family == AF_INET) {
    bpf_core_read(a->local, 4, &sk->__sk_common.skc_rcv_saddr);
    bpf_core_read(a->remote, 4, &sk->__sk_common.skc_daddr);
  } else {
    bpf_core_read(a->local, 16, &sk->__sk_common.skc_v6_rcv_saddr);
    bpf_core_read(a->remote, 16, &sk->__sk_common.skc_v6_daddr);
  }
  a->parts = program_path(e->path);
  e->head.length = sizeof *a;
  // User space is woken at once, for a process that lives a few milliseconds.
  bpf_ringbuf_submit(e, BPF_RB_FORCE_WAKEUP);
  return 0;
}

// Tracepoints of BTF: kernels without kprobe events or fentry have them.
SEC("tp_btf/sock_send_length")
int BPF_PROG(tcp_send, struct sock* sk, int ret, int flags) { return tell_address(sk); }

SEC("tp_btf/sock_recv_length")
int BPF_PROG(tcp_receive, struct sock* sk, int ret, int flags) { return tell_address(sk); }

SEC("uprobe")
int BPF_KPROBE(ssl_free_enter, void* ssl) {
  u32 tgid = bpf_get_current_pid_tgid() >> 32;
  struct ssl_key told = {.ssl = (u64)ssl, .tgid = tgid};
  bpf_map_delete_elem(&addressed, &told);
  struct conn_key key = {.ssl = (u64)ssl, .tgid = tgid, .kind = SSL_EVENT_WRITE};
  bpf_map_delete_elem(&seqs, &key);
  key.kind = SSL_EVENT_READ;
  bpf_map_delete_elem(&seqs, &key);
  u32 zero = 0;
  struct ssl_event* e = bpf_map_lookup_elem(&scratch, &zero);
  if (!e) return 0;
  fill(&e->head, (u64)ssl, 0, SSL_EVENT_FREE);
  if (output(e, sizeof e->head) != 0) count_lost();
  return 0;
}
