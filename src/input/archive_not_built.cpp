// A build without libarchive: archives are refused by their first bytes before one is opened,
// and one opened all the same says what the build lacks.
#include "input/archive_input.h"

static_assert(!varnok::ARCHIVES_BUILT, "compiled only in a build without libarchive");

namespace varnok {

struct GameArchive { };

void GameArchiveDeleter::operator()(GameArchive* source) const noexcept
{
    delete source;
}

InputFailure archiveLibraryFailure(const char* kind)
{
    return archiveNotBuilt(kind);
}

std::string tryArchiveLibrary(const char* fileName)
{
    return std::string(fileName) + " is not used by a build without libarchive";
}

bool archiveLibraryLoadedAtRun()
{
    return false;
}

GameArchivePointer openArchive(const char* kind, ArchiveSource, InputFailure& failure)
{
    failure = archiveNotBuilt(kind);
    return nullptr;
}

std::size_t readArchive(GameArchive&, char*, std::size_t, InputFailure& failure)
{
    failure = archiveNotBuilt("zip, 7z or tar");
    return 0;
}

} // namespace varnok
