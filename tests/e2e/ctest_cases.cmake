# Read by CTest each time it loads the tests (through TEST_INCLUDE_FILES): registers every
# end-to-end case as a test of its own, named module.Class.test_name, so a failure names itself and
# one case can be run alone (ctest -R). The cases are listed afresh each time, so a case added to
# an e2e_*.py module runs without touching the build.
#
# Set by the including file: ORVI_E2E_PYTHON, ORVI_E2E_DIR (this folder), ORVI_E2E_ENVIRONMENT.

execute_process(
  COMMAND "${ORVI_E2E_PYTHON}" "${ORVI_E2E_DIR}/list_cases.py"
  WORKING_DIRECTORY "${ORVI_E2E_DIR}"
  OUTPUT_VARIABLE orvi_e2e_cases
  ERROR_VARIABLE orvi_e2e_errors  # shown by the test below, where a failure is seen
  RESULT_VARIABLE orvi_e2e_result)

if(orvi_e2e_result EQUAL 0)
  string(REGEX MATCHALL "[^\n]+" orvi_e2e_cases "${orvi_e2e_cases}")
  foreach(orvi_e2e_case IN LISTS orvi_e2e_cases)
    # Each case is a process of its own, with its own Xvfb and openbox from setUpModule.
    add_test("${orvi_e2e_case}" "${ORVI_E2E_PYTHON}" -m unittest -v "${orvi_e2e_case}")
    set_tests_properties("${orvi_e2e_case}" PROPERTIES
      WORKING_DIRECTORY "${ORVI_E2E_DIR}"
      ENVIRONMENT "${ORVI_E2E_ENVIRONMENT}"
      LABELS e2e
      # The cases wait on what they see on screen within set times: on a two-core machine they
      # run alone, with no other test beside them, even under ctest -j.
      RUN_SERIAL TRUE)
  endforeach()
else()
  # Not finding the cases must fail the run, not shrink it: this test lists them again and shows
  # why it cannot.
  add_test(e2e_cases_not_found "${ORVI_E2E_PYTHON}" "${ORVI_E2E_DIR}/list_cases.py")
  set_tests_properties(e2e_cases_not_found PROPERTIES
    WORKING_DIRECTORY "${ORVI_E2E_DIR}" LABELS e2e)
endif()
