# The TLS probes: compiled for the kernel (clang -target bpf) against the
# running kernel's BTF, wrapped in a libbpf skeleton that embeds them in
# libtapline. Without clang, bpftool, libbpf or BTF, the library is built
# without them and the "ebpf" source fails with the reason.
set(WIRELENS_BTF "/sys/kernel/btf/vmlinux" CACHE FILEPATH "Kernel BTF the eBPF probes are built against")
find_program(WIRELENS_BPF_CLANG NAMES clang clang-14)
find_program(WIRELENS_BPFTOOL bpftool PATHS /usr/sbin /sbin)
pkg_check_modules(LIBBPF IMPORTED_TARGET libbpf)

set(WIRELENS_EBPF_MISSING "")
if(NOT WIRELENS_BPF_CLANG)
  set(WIRELENS_EBPF_MISSING "clang")
elseif(NOT WIRELENS_BPFTOOL)
  set(WIRELENS_EBPF_MISSING "bpftool")
elseif(NOT LIBBPF_FOUND)
  set(WIRELENS_EBPF_MISSING "libbpf-dev")
elseif(NOT EXISTS "${WIRELENS_BTF}")
  set(WIRELENS_EBPF_MISSING "the kernel's BTF (${WIRELENS_BTF})")
endif()

if(WIRELENS_EBPF_MISSING)
  message(STATUS "eBPF capture: off (no ${WIRELENS_EBPF_MISSING})")
  # Only the entry points need to know.
  set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/TaplineApi.cpp APPEND PROPERTY COMPILE_DEFINITIONS
               "TAPLINE_EBPF_MISSING=\"${WIRELENS_EBPF_MISSING}\"")
  return()
endif()
message(STATUS "eBPF capture: on")

set(bpf_dir ${CMAKE_CURRENT_BINARY_DIR}/bpf)
set(bpf_src ${CMAKE_CURRENT_SOURCE_DIR}/bpf)
file(MAKE_DIRECTORY ${bpf_dir})
add_custom_command(OUTPUT ${bpf_dir}/vmlinux.h
  COMMAND ${WIRELENS_BPFTOOL} btf dump file ${WIRELENS_BTF} format c > ${bpf_dir}/vmlinux.h
  COMMENT "Kernel types for the eBPF probes")
add_custom_command(OUTPUT ${bpf_dir}/SslProbes.bpf.o
  COMMAND ${WIRELENS_BPF_CLANG} -O2 -g -target bpf -D__TARGET_ARCH_x86 -I${bpf_dir} -I${bpf_src}
          -c ${bpf_src}/SslProbes.bpf.c -o ${bpf_dir}/SslProbes.bpf.o
  DEPENDS ${bpf_src}/SslProbes.bpf.c ${bpf_src}/SslEvent.h ${bpf_dir}/vmlinux.h
  COMMENT "eBPF probes of the TLS libraries")
add_custom_command(OUTPUT ${bpf_dir}/SslProbes.skel.h
  COMMAND ${WIRELENS_BPFTOOL} gen skeleton ${bpf_dir}/SslProbes.bpf.o name ssl_probes > ${bpf_dir}/SslProbes.skel.h
  DEPENDS ${bpf_dir}/SslProbes.bpf.o
  COMMENT "Skeleton of the eBPF probes")
add_custom_target(tapline_bpf_skeleton DEPENDS ${bpf_dir}/SslProbes.skel.h)

target_sources(tapline_engine PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/EbpfSource.cpp ${bpf_dir}/SslProbes.skel.h)
target_include_directories(tapline_engine PRIVATE ${bpf_dir})
add_dependencies(tapline_engine tapline_bpf_skeleton)
set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/TaplineApi.cpp APPEND PROPERTY COMPILE_DEFINITIONS TAPLINE_HAVE_EBPF=1)
target_link_libraries(tapline_engine PUBLIC PkgConfig::LIBBPF ${CMAKE_DL_LIBS})
