/*
 * Runs the xmlroundtrip tool as a child process and checks what it writes and how it exits.
 * runTool spawns it with pipes on its standard input and output, sends it a whole document, then
 * reads its output to end of file and waits for its exit status. The tests compare that output
 * with the expected text and check that refused documents and bad arguments give their exit status
 * and write nothing.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "TestSupport.h"

extern char** environ;

namespace zarn {
namespace sco {
namespace pos {
namespace {

// status stays -1 when the pipes or the spawn fail, when waiting fails, or when the tool ends by a
// signal instead of exiting.
struct ToolRun
{
    int status = -1;
    std::string out;
};

// Reads until end of file (read returns 0) or an error (-1) and returns whatever arrived before
// that.
std::string readAll(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof(buffer))) > 0)
    {
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
}

// Runs the tool with `args`, `input` on its standard input (small enough for
// the pipe), and collects its standard output and exit status.
ToolRun runTool(const std::vector<std::string>& args, const std::string& input)
{
    int in[2];
    int out[2];
    // On a pipe failure the default ToolRun (status -1, empty output) comes back without spawning.
    if (pipe(in) != 0 || pipe(out) != 0)
    {
        return {};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // After the dup2 steps the child keeps only its standard streams, so it holds no copy of the
    // write end of its own input and sees end of file once the parent closes in[1].
    for (int fd : {in[0], in[1], out[0], out[1]})
    {
        posix_spawn_file_actions_addclose(&actions, fd);
    }
    std::vector<std::string> argvText = {SCO_XMLROUNDTRIP_PATH};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argvText)
    {
        // &a[0] gives a writable char* into argvText, so argvText must stay unchanged until
        // posix_spawn has run.
        argv.push_back(&a[0]);
    }
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends; otherwise readAll would never see end of file on out[0].
    close(in[0]);
    close(out[1]);
    ToolRun run;
    if (spawned == 0)
    {
        // A tool that refuses its arguments exits without reading: no SIGPIPE.
        void (*const previous)(int) = signal(SIGPIPE, SIG_IGN);
        // A single write, with a partial write ignored, which is why the input must fit in the
        // pipe.
        const ssize_t written = write(in[1], input.data(), input.size());
        (void)written;
        signal(SIGPIPE, previous);
    }
    // Closing before reading gives the tool end of file on its input; reading first could block
    // both processes.
    close(in[1]);
    run.out = readAll(out[0]);
    close(out[0]);
    int status = 0;
    if (spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    {
        run.status = WEXITSTATUS(status);
    }
    return run;
}

// The output keeps the escaped ampersand, drops the whitespace between elements and adds an
// interface_version element holding the negotiated 5.0 after the message.
TEST(XmlRoundTripToolTest, WritesTheDocumentBackAsALinkWouldSendIt)
{
    const ToolRun run =
        runTool({"--api-version", "5.0"},
                "<ZARN_SCO>\n  <message>\n    <id>41</id>\n    <type>Valid article</type>\n    <parameters>\n"
                "      <article_name>Milk &amp; honey</article_name>\n    </parameters>\n  </message>\n</ZARN_SCO>");
    EXPECT_EQ(0, run.status);
    EXPECT_EQ(test::document("<message><id>41</id><type>Valid article</type><parameters>"
                             "<article_name>Milk &amp; honey</article_name></parameters></message>"
                             "<interface_version>5.0</interface_version>"),
              run.out);
}

// Exit 1 covers a version not listed for the type, a Security check message and an unclosed root;
// exit 2 covers the version 3.4 that the tool rejects and an unknown flag.
TEST(XmlRoundTripToolTest, RefusedDocumentsAndBadArgumentsWriteNothing)
{
    const std::string unlisted = test::document(
        "<interface_version>3.5</interface_version><message><id>1</id><type>Start session</type></message>");
    const struct
    {
        std::vector<std::string> args;
        std::string input;
        int status;
    } cases[] = {
        {{}, unlisted, 1},          {{}, test::document("<message><id>1</id><type>Security check</type></message>"), 1},
        {{}, "<ZARN_SCO>", 1},      {{"--api-version", "3.4"}, unlisted, 2},
        {{"--bogus"}, unlisted, 2},
    };
    for (const auto& c : cases)
    {
        const ToolRun run = runTool(c.args, c.input);
        EXPECT_EQ(c.status, run.status) << c.input;
        EXPECT_EQ("", run.out);
    }
    // With --lenient the same document that exited 1 above is accepted.
    EXPECT_EQ(0, runTool({"--lenient"}, unlisted).status);
}

} // namespace
} // namespace pos
} // namespace sco
} // namespace zarn
