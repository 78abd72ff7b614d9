// jemalloc's settings, compiled into the tool so that no environment variable
// is needed. qpdf keeps the whole object graph of a document on the heap, and
// on a virtual machine the first touch of every fresh 4 KiB page is a costly
// fault: transparent huge pages for the heap and for jemalloc's own metadata
// cut those faults many-fold. Only the tool is linked against jemalloc (see
// cmake/allocator.cmake); this file is compiled into it alone.
#include <jemalloc/jemalloc.h>

// jemalloc reads this definition in place of its own empty one.
extern "C" {
const char* malloc_conf = "thp:always,metadata_thp:always";
}
