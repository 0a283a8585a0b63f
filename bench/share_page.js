// Times the share's page on a folder of 5,000 files in Chromium; see share_page.sh.
// Usage: node share_page.js ROUNDS NAME=BASE_URL... (the pages take turns in every round)
"use strict";

const path = require("path");
const { chromium } = require(path.join(__dirname, "..", "node_modules", "playwright-core"));

const [rounds, ...pages] = process.argv.slice(2);

// Runs in the page before its own script: notes when the rows first appear and the frame after.
function watchRows() {
    window.shownAt = null;
    new MutationObserver(function (changes, observer) {
        const rows = document.getElementById("rows");
        if (!rows || rows.children.length < 20) return;
        observer.disconnect();
        requestAnimationFrame(() => setTimeout(() => { window.shownAt = performance.now(); }));
    }).observe(document, { childList: true, subtree: true });
}

async function once(browser, base) {
    const page = await browser.newPage({ viewport: { width: 1366, height: 768 } });
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Performance.enable");
    await page.addInitScript(watchRows);
    await page.goto(base + "/#/many");
    await page.waitForFunction(() => window.shownAt !== null, null, { timeout: 120000 });
    const times = await page.evaluate(() => {
        const list = performance.getEntriesByType("resource").filter((e) => e.name.includes("type=list")).pop();
        return { fromFirstByte: window.shownAt - list.responseStart, fromLastByte: window.shownAt - list.responseEnd };
    });
    // The page's main-thread CPU time from its start until now: less swayed by a busy machine.
    const { metrics } = await cdp.send("Performance.getMetrics");
    times.cpu = 1000 * metrics.find((m) => m.name === "ThreadTime").value;
    times.selectAll = await page.evaluate(() => {
        const start = performance.now();
        document.getElementById("select-all").click();
        return performance.now() - start;
    });
    await page.close();
    return times;
}

const median = (values) => values.slice().sort((a, b) => a - b)[Math.floor(values.length / 2)];

(async () => {
    const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--headless", "--no-sandbox", "--disable-gpu"] });
    const results = {};
    for (let round = 0; round < Number(rounds); ++round) {
        for (const spec of pages) {
            const [name, base] = spec.split("=");
            const times = await once(browser, base);
            (results[name] = results[name] || []).push(times);
            console.log("round " + (round + 1) + " " + name + ": " + times.fromFirstByte.toFixed(0) + " ms from the first byte, " +
                        times.fromLastByte.toFixed(0) + " ms from the last, main thread " + times.cpu.toFixed(0) +
                        " ms CPU, select all " + times.selectAll.toFixed(1) + " ms");
        }
    }
    const summary = {};
    for (const [name, runs] of Object.entries(results)) {
        summary[name] = median(runs.map((r) => r.fromFirstByte));
        console.log(name + " median: " + summary[name].toFixed(0) + " ms from the first byte (goal 500 ms, ratio " +
                    (summary[name] / 500).toFixed(2) + "), " + median(runs.map((r) => r.fromLastByte)).toFixed(0) +
                    " ms from the last, main thread " + median(runs.map((r) => r.cpu)).toFixed(0) + " ms CPU, select all " +
                    median(runs.map((r) => r.selectAll)).toFixed(1) + " ms");
    }
    const names = Object.keys(summary);
    if (names.length === 2) {
        const cpu = (name) => median(results[name].map((r) => r.cpu));
        console.log(names[0] + " / " + names[1] + ": " + (summary[names[0]] / summary[names[1]]).toFixed(2) + " in time, " +
                    (cpu(names[0]) / cpu(names[1])).toFixed(2) + " in main-thread CPU");
    }
    await browser.close();
})().catch((error) => {
    console.error(error && error.stack ? error.stack : String(error));
    process.exit(1);
});
