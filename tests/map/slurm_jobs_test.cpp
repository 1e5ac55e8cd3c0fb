// What the Slurm back end says to Slurm and reads back, without a cluster:
// task ids of scontrol's array records, squeue and scontrol lines as Slurm
// 22.05 prints them, the number of tasks, sbatch's command line and the
// task script's quoting.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "map/slurm_jobs.h"
#include "tool/run_tool.h"

namespace {

using namespace ec::map::slurm;
using Ids = std::vector<std::size_t>;

TEST(SlurmJobs, ArrayTaskIdsOfEveryForm) {
  const struct {
    const char* value;
    Ids ids;
  } cases[] = {
      {"4", {4}},
      {"0-5%2", {0, 1, 2, 3, 4, 5}},  // pending tasks with a throttle
      {"1,3-5", {1, 3, 4, 5}},
      {"0-9:3", {0, 3, 6, 9}},
      {"7-7", {7}},
      {"", {}},
      {"N/A", {}},
      {"3-x", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(task_ids(c.value), c.ids) << c.value;
}

TEST(SlurmJobs, TaskStatesFromSqueueAndScontrol) {
  const std::string squeue = "0|COMPLETED|None\n1|FAILED|NonZeroExitCode\n4|PENDING|JobArrayTaskLimit\n"
                             "3|RUNNING|None\n2|COMPLETING|None\n";
  const auto q = parse_squeue(squeue);
  ASSERT_EQ(q.size(), 5u);
  EXPECT_EQ(q.at(4).reason, "JobArrayTaskLimit");
  const TaskCounts n = count(q);
  EXPECT_EQ(n.pending, 1u);
  EXPECT_EQ(n.running, 2u);  // COMPLETING: still running for the map
  EXPECT_EQ(n.failed, 1u);
  EXPECT_EQ(n.done, 1u);

  // JobId= and ArrayJobId= must not be taken for each other, nor the
  // pending record for one task.
  const std::string scontrol =
      "JobId=17 ArrayJobId=15 ArrayTaskId=2-4%2 JobName=m JobState=PENDING Reason=JobArrayTaskLimit "
      "ExitCode=0:0 RunTime=00:00:00\n"
      "JobId=16 ArrayJobId=15 ArrayTaskId=1 JobName=m JobState=CANCELLED Reason=None ExitCode=0:15\n"
      "JobId=15 ArrayJobId=15 ArrayTaskId=0 JobName=m JobState=FAILED Reason=NonZeroExitCode ExitCode=7:0\n";
  const auto s = parse_scontrol(scontrol);
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s.at(3).state, "PENDING");
  EXPECT_EQ(s.at(1).exit_code, "0:15");
  EXPECT_EQ(describe(s.at(1)), "CANCELLED (exit 0:15)");
  EXPECT_EQ(describe(s.at(0)), "FAILED (exit 7:0, NonZeroExitCode)");
  EXPECT_NE(describe(std::nullopt).find("no longer known"), std::string::npos);
  EXPECT_TRUE(active("PENDING") && active("COMPLETING") && !active("TIMEOUT"));
  EXPECT_TRUE(failed("TIMEOUT") && failed("NODE_FAIL") && !failed("COMPLETED") && !failed("RUNNING"));
}

TEST(SlurmJobs, TasksCarryFiftyRunsPerCpuAndStayWithinTheLimits) {
  const auto tasks = [](std::size_t units, double runs, std::size_t cpus, std::size_t max) {
    Options o;
    o.cpus_per_task = cpus;
    o.max_tasks = max;
    return task_count(units, runs, o);
  };
  EXPECT_EQ(tasks(0, 1, 1, 1000), 0u);
  EXPECT_EQ(tasks(40, 1, 1, 1000), 1u);      // less than one task's work: one task
  EXPECT_EQ(tasks(1000, 1, 1, 1000), 20u);
  EXPECT_EQ(tasks(1000, 1, 4, 1000), 5u);    // 200 runs per task of 4 CPUs
  EXPECT_EQ(tasks(3, 100, 1, 1000), 3u);     // long searches: never more tasks than units
  EXPECT_EQ(tasks(10000000, 1, 1, 1000), 1000u);
  EXPECT_EQ(tasks(1000, 1, 1, 3), 3u);

  // One wave on a partition of known size.
  const auto on = [](std::size_t units, std::size_t slots, std::size_t max = 1000) {
    Options o;
    o.max_tasks = max;
    return task_count(units, 1, o, slots);
  };
  EXPECT_EQ(on(350, 4), 4u);     // 7 tasks' work on 4 CPUs: 4 larger tasks
  EXPECT_EQ(on(500, 100), 10u);  // fewer tasks than slots: as many as the runs make
  EXPECT_EQ(on(100000, 3000), 1000u);

  const std::string sinfo = "debug 0/4/0/4\nmain* 10/20/6/36\ngpu 1/x/0/1\n";
  EXPECT_EQ(partition_cpus(sinfo, std::nullopt), 30u);  // the default partition, less down CPUs
  EXPECT_EQ(partition_cpus(sinfo, "debug"), 4u);
  EXPECT_EQ(partition_cpus(sinfo, "gpu"), 0u);
  EXPECT_EQ(partition_cpus(sinfo, "none"), 0u);
}

TEST(SlurmJobs, SbatchCommandAndTheJobIdItPrints) {
  Options o;
  o.partition = "short";
  o.time = "1:00:00";
  o.account = "lab";
  o.throttle = 3;
  o.cpus_per_task = 4;
  o.sbatch_args = {"--mem=2G", "--qos=low"};
  const ArrayFiles files = array_files("/scratch/m/slurm/array-2");
  const std::vector<std::string> expected = {
      "sbatch", "--parsable", "--job-name=enginecycle-map", "--array=0-9%3", "--cpus-per-task=4", "--ntasks=1",
      "--chdir=/work", "--output=/scratch/m/slurm/array-2/task-%a.log", "--partition=short", "--time=1:00:00",
      "--account=lab", "--mem=2G", "--qos=low", "/scratch/m/slurm/array-2/task.sh"};
  EXPECT_EQ(sbatch_command(o, 10, files, "/work"), expected);
  EXPECT_EQ(sbatch_command(Options{}, 1, files, "/work")[3], "--array=0-0");

  EXPECT_EQ(parsable_job_id("123\n"), "123");
  EXPECT_EQ(parsable_job_id("123;cluster\n"), "123");
  EXPECT_EQ(parsable_job_id(""), std::nullopt);
  EXPECT_EQ(parsable_job_id("sbatch: error: invalid partition specified: x\n"), std::nullopt);
}

TEST(SlurmJobs, TaskScriptPassesEveryArgumentAsItIs) {
  const std::vector<std::string> argv = {"/bin/printf", "[%s]", "it's", "a b", "$HOME", "\"q\"", "`x`", "--task-count"};
  const std::string script = task_script(argv);
  EXPECT_EQ(script.rfind("#!/bin/sh\n", 0), 0u);
  const ectest::ToolRun r =
      ectest::run_program("/bin/sh", {"-c", "SLURM_ARRAY_TASK_ID=7; " + script.substr(script.rfind("exec"))});
  ASSERT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.out, "[it's][a b][$HOME][\"q\"][`x`][--task-count][--task-index][7]");
}

}  // namespace
