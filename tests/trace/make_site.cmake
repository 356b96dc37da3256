# A fresh site for the tests that run against the trace build: SITE holds
# a link to LIBRARY and settings that trace into SITE/traces, a small ring.
file(REMOVE_RECURSE ${SITE})
file(MAKE_DIRECTORY ${SITE}/traces)
get_filename_component(name ${LIBRARY} NAME)
file(CREATE_LINK ${LIBRARY} ${SITE}/${name} SYMBOLIC)
file(WRITE ${SITE}/TALVEN_TCP.trace.ini "folder = traces\nring_size = 256K\n")
