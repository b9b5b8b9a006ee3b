# Writes the unit that records the build's provenance in the program: the
# release version when the build sets one, else "(devel)", and git's source
# revision and modified flag when the source directory is the top of its own
# git checkout. Sources inside some other repository (a vendored copy, a
# packaging repository) record no git data, as sources outside git do: that
# repository's revision is not theirs. Run at every build; the file is
# rewritten only when its text changes, so that a new revision relinks the
# programs and rebuilds nothing else.
#
#   cmake -DSOURCE_DIR=… -DOUT=… -DRELEASE_VERSION=… -P build_info.cmake

set(main_version "(devel)")
if(RELEASE_VERSION)
  set(main_version "${RELEASE_VERSION}")
endif()

set(settings "")
find_program(GIT git)
if(GIT)
  execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --show-toplevel
    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE rc ERROR_QUIET)
  set(own_checkout false)
  if(rc EQUAL 0 AND NOT top STREQUAL "")
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${SOURCE_DIR}" source)
    if(top STREQUAL source)
      set(own_checkout true)
    endif()
  endif()
  if(own_checkout)
    execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse HEAD
      OUTPUT_VARIABLE revision OUTPUT_STRIP_TRAILING_WHITESPACE
      RESULT_VARIABLE rc ERROR_QUIET)
  endif()
  if(own_checkout AND rc EQUAL 0 AND revision MATCHES "^[0-9a-f]+$")
    # Without optional locks, status does not write its refreshed index back
    # under index.lock, so that a build never fails, or makes fail, a git
    # command running beside it. Untracked files count as modifications
    # whatever the user's status.showUntrackedFiles.
    execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} --no-optional-locks status --porcelain
      --untracked-files=normal
      OUTPUT_VARIABLE changes RESULT_VARIABLE rc ERROR_QUIET)
    set(modified false)
    if(NOT rc EQUAL 0 OR NOT changes STREQUAL "")
      set(modified true)
    endif()
    set(settings "{\"vcs\", \"git\"}, {\"vcs.revision\", \"${revision}\"}, {\"vcs.modified\", \"${modified}\"}")
  endif()
endif()

# The version is the build's own setting: keep it a plain C++ literal.
string(REPLACE "\\" "\\\\" main_version "${main_version}")
string(REPLACE "\"" "\\\"" main_version "${main_version}")

file(CONFIGURE OUTPUT ${OUT} CONTENT [[
// Written at build time by cmake/build_info.cmake.
#include "internal/foundation/logging/provenance.h"

namespace trelm::foundation::logging {

std::optional<BuildInfo> recordedBuildInfo() {
  return BuildInfo{"@main_version@", {@settings@}};
}

}  // namespace trelm::foundation::logging
]] @ONLY)
