# cmake -DNPM=<npm> -DDIR=<tests/browser> -P npm_ci.cmake
# Runs `npm ci` in DIR when its node_modules is missing or older than package-lock.json.
set(marker ${DIR}/node_modules/.package-lock.json)
if(EXISTS ${DIR}/node_modules/playwright-core/package.json AND EXISTS ${marker}
   AND NOT ${DIR}/package-lock.json IS_NEWER_THAN ${marker})
    message(STATUS "node_modules is up to date")
    return()
endif()
if(NOT NPM)
    message(FATAL_ERROR "npm not found (run scripts/deps.sh)")
endif()
execute_process(COMMAND ${NPM} ci --no-audit --no-fund
    WORKING_DIRECTORY ${DIR}
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "npm ci failed with status ${status}")
endif()
