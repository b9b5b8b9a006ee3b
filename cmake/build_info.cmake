# Writes the unit that records the build's provenance in the program: the
# release version when the build sets one, else "(devel)", and git's source
# revision and modified flag when the sources are a git checkout. Run at
# every build; the file is rewritten only when its text changes, so that a
# new revision relinks the programs and rebuilds nothing else.
#
#   cmake -DSOURCE_DIR=… -DOUT=… -DRELEASE_VERSION=… -P build_info.cmake

set(main_version "(devel)")
if(RELEASE_VERSION)
  set(main_version "${RELEASE_VERSION}")
endif()

set(settings "")
find_program(GIT git)
if(GIT)
  execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse HEAD
    OUTPUT_VARIABLE revision OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE rc ERROR_QUIET)
  if(rc EQUAL 0 AND revision MATCHES "^[0-9a-f]+$")
    execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} status --porcelain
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
