# SPDX-License-Identifier: MIT
# A fresh site for the tests that run against the trace build: SITE holds
# LIBRARY (a link to it; a copy of a DLL, as on a Windows host) and
# settings that trace into SITE/traces, a ring of RING (default 256K, small).
file(REMOVE_RECURSE ${SITE})
file(MAKE_DIRECTORY ${SITE}/traces)
get_filename_component(name ${LIBRARY} NAME)
if(name MATCHES "\\.dll$")
  file(COPY ${LIBRARY} DESTINATION ${SITE})
else()
  file(CREATE_LINK ${LIBRARY} ${SITE}/${name} SYMBOLIC)
endif()
if(NOT RING)
  set(RING 256K)
endif()
file(WRITE ${SITE}/TALVEN_TCP.trace.ini "folder = traces\nring_size = ${RING}\n")
