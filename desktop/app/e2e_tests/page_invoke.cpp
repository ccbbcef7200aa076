#include "page_invoke.hpp"

#include "wait_until.hpp"
#include "webdriver_session.hpp"

namespace quirevane::e2e_tests {

std::expected<nlohmann::json, std::string> invoke_in_page(WebDriverSession& page, const std::string& command,
                                                          const nlohmann::json& arguments,
                                                          std::chrono::milliseconds timeout) {
    // Each invocation keeps its answer under a number of its own until the test reads it.
    const nlohmann::json id = page.execute(R"(
        const answers = (window.__e2eAnswers ??= { next: 0, byId: {} });
        const id = String(answers.next++);
        window.quirevane.invoke(arguments[0], arguments[1]).then(
          (value) => { answers.byId[id] = { ok: value === undefined ? null : value }; },
          (error) => { answers.byId[id] = { error: String(error && error.message !== undefined ? error.message : error) }; });
        return id;)",
                                           nlohmann::json::array({command, arguments}));
    if (!id.is_string()) return std::unexpected("the page did not start " + command);
    nlohmann::json answer;
    const bool answered = test_support::wait_until(
        [&] {
            answer = page.execute("return window.__e2eAnswers.byId[arguments[0]] ?? null;",
                                  nlohmann::json::array({id}));
            return answer.is_object();
        },
        timeout);
    if (!answered) return std::unexpected("no answer to " + command);
    if (answer.contains("error")) return std::unexpected(answer["error"].get<std::string>());
    return answer["ok"];
}

}  // namespace quirevane::e2e_tests
