// jemalloc's settings, compiled into the tool so that no environment variable
// is needed. qpdf keeps the whole object graph of a document on the heap, and
// on a virtual machine the first touch of every fresh 4 KiB page is a costly
// fault: transparent huge pages cut those faults many-fold. But a huge page is
// resident whole, which costs a few MiB on any run, a big share of a small
// one's memory. So the heap starts on 4 KiB pages and asks for huge pages only
// once it has grown past hugePagesFrom: from there on the faults are what the
// run pays for, and the rounding is small against the heap.
// Only the tool is linked against jemalloc (see cmake/allocator.cmake); this
// file is compiled into it alone.
#include <jemalloc/jemalloc.h>
#include <sys/mman.h>

#include <cstddef>

// jemalloc reads this definition in place of its own empty one, at its first
// allocation, before main. narenas:1 and oversize_threshold:0 keep every
// allocation in arena 0, the one whose mappings the hook below sees. The
// thread cache stays: without it every allocation takes the arena's lock,
// a tenth of a big run's time, and measured peaks were no lower.
extern "C" {
const char* malloc_conf = "thp:default,metadata_thp:disabled,narenas:1,oversize_threshold:0";
}

namespace {

// Past the heap of a document of a couple of thousand pages: below it the
// rounding costs more memory than the faults cost time.
constexpr std::size_t hugePagesFrom = std::size_t{16} << 20;

// jemalloc maps memory in few, growing steps (it keeps what it mapped for
// reuse), so a small table holds every mapping made before the switch.
constexpr std::size_t mappingLimit = 64;
struct Mapping {
    void* address;
    std::size_t size;
};
Mapping mappings[mappingLimit];
std::size_t mappingCount = 0;
std::size_t mappedBytes = 0;
bool hugePages = false;

extent_hooks_t* defaultHooks = nullptr;
extent_hooks_t hooks;

void adviseHugePages(void* address, std::size_t size) {
    // Only advice: a refusal leaves the run as it was, on 4 KiB pages.
    (void)::madvise(address, size, MADV_HUGEPAGE);
}

// Called by jemalloc, holding its locks: it must not allocate.
void* mapExtent(extent_hooks_t* self, void* address, std::size_t size, std::size_t alignment, bool* zero,
                bool* commit, unsigned arenaIndex) {
    void* mapped = defaultHooks->alloc(self, address, size, alignment, zero, commit, arenaIndex);
    if (mapped == nullptr) return mapped;
    if (hugePages) {
        adviseHugePages(mapped, size);
        return mapped;
    }
    mappedBytes += size;
    if (mappingCount < mappingLimit) mappings[mappingCount++] = Mapping{mapped, size};
    if (mappedBytes >= hugePagesFrom) {
        hugePages = true;
        // What is untouched of the earlier mappings still gets huge pages.
        for (std::size_t index = 0; index < mappingCount; ++index) {
            adviseHugePages(mappings[index].address, mappings[index].size);
        }
    }
    return mapped;
}

// Runs before main, after jemalloc's first allocation has set up arena 0.
const bool hooksInstalled = [] {
    std::size_t length = sizeof defaultHooks;
    if (mallctl("arena.0.extent_hooks", &defaultHooks, &length, nullptr, 0) != 0 || defaultHooks == nullptr) {
        return false;
    }
    hooks = *defaultHooks;
    hooks.alloc = mapExtent;
    extent_hooks_t* installed = &hooks;
    return mallctl("arena.0.extent_hooks", nullptr, nullptr, &installed, sizeof installed) == 0;
}();

}  // namespace
