# Read by ctest after the GoogleTest programs' listings (their names in
# <program>_TESTS). The longest tests get a cost (about their seconds on two
# processors), so that a parallel run starts them first rather than leaving
# one to run alone at its end: a fresh build tree has no measured costs yet.
# Tests a build does not have are passed over. The long tests that CMake
# adds itself get theirs where they are added.
set(listed ${enginecycle_tests_TESTS} ${enginecycle_install_tests_TESTS})
set(long_tests
  "ReadmeFigures.MatchWhatTheToolGivesNow 150"
  "Install.AfterTheMainJobAloneInstallsWhatWasBuilt 145" "Map.MapCsvIsTheSameForAnyJobsAndForArrayTasks 100"
  "DefaultEngine.ValidityIsMonotonicInFuelUpToFullLoad 60"
  "DefaultEngine.FullLoadFrom1000To2600AndTheMapOverSpeedAndLoad 55" "Map.FullLoadFuelSitsOnItsReportedLimit 30"
  "TruckEngine.FullLoadFrom1000ToRatedWithItsTorquePeakAndRatedPower 20"
  "Map.AFailedWriteIsAnErrorAndLeavesNoResult 17"
  "Transient.LoadStepBoostLagsTheFuelUnderTheSmokeLimiterAndEndsSettled 15")
foreach(entry IN LISTS long_tests)
  string(REPLACE " " ";" entry "${entry}")
  list(GET entry 0 name)
  list(GET entry 1 cost)
  list(FIND listed "${name}" at)
  if(at GREATER -1)
    set_tests_properties("${name}" PROPERTIES COST ${cost})
  endif()
endforeach()
