/* One record of the TLS probes, as the kernel side writes it into the ring
 * buffer and user space reads it. Plain C types only: the BPF side includes
 * this after vmlinux.h, user space with the C library's headers. */
#ifndef WIRELENS_SSL_EVENT_H
#define WIRELENS_SSL_EVENT_H

/* Plaintext bytes per record; a longer read or write is split in order. */
#define SSL_EVENT_CHUNK 4096
/* Records one call may take; what is beyond is counted as lost. */
#define SSL_EVENT_MAX_CHUNKS 16
#define SSL_EVENT_COMM 16

enum ssl_event_kind {
  SSL_EVENT_WRITE = 0, /* the program handed plaintext to SSL_write* */
  SSL_EVENT_READ = 1,  /* SSL_read* gave the program plaintext */
  SSL_EVENT_FREE = 2,  /* SSL_free: the connection is over */
  SSL_EVENT_ADDRESS = 3, /* an ssl_address_event: the socket under the SSL*, the program */
};

/* The TCP socket a connection's first read or write went through, as the
 * kernel holds it: addresses in network order, ports in host order. */
struct ssl_address {
  unsigned short family;  /* AF_INET or AF_INET6 */
  unsigned short localPort;
  unsigned short remotePort;
  unsigned short parts;  /* path parts of the program used in the event; 0: not known */
  unsigned char local[16];  /* 4 bytes used for AF_INET */
  unsigned char remote[16];
};

struct ssl_event_head {
  unsigned long long ssl; /* the SSL* in the program */
  unsigned long long seq; /* per (tgid, ssl, kind): a jump means records were lost */
  unsigned int tgid;      /* process */
  unsigned int tid;       /* thread */
  unsigned int uid;
  unsigned int kind;      /* enum ssl_event_kind */
  unsigned int length;    /* bytes used in data */
  char comm[SSL_EVENT_COMM];
};

struct ssl_event {
  struct ssl_event_head head;
  unsigned char data[SSL_EVENT_CHUNK];
};

/* The program's path as parts from the file up, each NUL-terminated. */
#define SSL_PATH_PARTS 16
#define SSL_PATH_PART 64

struct ssl_address_event {
  struct ssl_event_head head;
  struct ssl_address address;
  char path[SSL_PATH_PARTS][SSL_PATH_PART];
};

#endif
