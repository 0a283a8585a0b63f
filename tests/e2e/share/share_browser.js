// Drives Debian's Chromium through the share's page. Usage:
//   node share_browser.js <scenario> <base url> <documents folder> <scratch folder>
// Scenarios: "manage" (list, navigate, new folder, uploads, name clash, delete, zip download),
// "errors", "order", "folders" (dropped folders), "contrast", "password" (a password-protected root)
// and "bytes" (uploads compared byte for byte with what was sent).
// Exits non-zero with a message on the first failure.
"use strict";

const path = require("path");
const fs = require("fs");
const crypto = require("crypto");
const { chromium } = require(path.join(__dirname, "..", "..", "..", "node_modules", "playwright-core"));

const [scenario, base, documents, scratch] = process.argv.slice(2);
const TIMEOUT = 60000;

function check(condition, message) {
    if (!condition) throw new Error(message);
}
function sha(bytes) {
    return crypto.createHash("sha256").update(bytes).digest("hex");
}
async function rowNames(page) {
    return page.$$eval("#rows tr td:nth-child(2) a", (links) => links.map((a) => a.textContent));
}
async function waitForRows(page, predicate, what) {
    const deadline = Date.now() + TIMEOUT;
    let names = [];
    while (Date.now() < deadline) {
        names = await rowNames(page);
        if (predicate(names)) return names;
        await page.waitForTimeout(50);
    }
    throw new Error("listing never showed " + what + "; it shows " + JSON.stringify(names));
}
async function waitForFile(file, bytes) {
    const deadline = Date.now() + TIMEOUT;
    while (Date.now() < deadline) {
        if (fs.existsSync(file) && fs.statSync(file).size === bytes.length) return;
        await new Promise((r) => setTimeout(r, 50));
    }
    throw new Error(file + " never arrived whole");
}
async function selectRow(page, name) {
    await page.locator("#rows tr", { hasText: name }).first().locator("input[type=checkbox]").check();
}

async function manage(page) {
    // List: the root shows its entries, never the working folder.
    await page.goto(base + "/");
    let names = await waitForRows(page, (n) => n.includes("docs") && n.includes("hello.txt"), "docs and hello.txt");
    check(!names.includes("System"), "the working folder is listed");

    // Navigate into a folder and back.
    await page.click("#rows a:text-is('docs')");
    await waitForRows(page, (n) => n.includes("inner.txt") && !n.includes("hello.txt"), "the folder docs");
    check((await page.textContent("#crumbs")).includes("docs"), "the path bar does not show the folder");

    // Create a folder.
    await page.click("#new-folder");
    await page.fill("#folder-name", "New Folder");
    await page.click("#folder-form button[type=submit]");
    await waitForRows(page, (n) => n.includes("New Folder"), "the new folder");
    check(fs.statSync(path.join(documents, "docs", "New Folder")).isDirectory(), "the new folder is not on disk");

    // Upload two files through the file picker, one of 5 MB.
    const small = Buffer.from("small file \u00e9 bytes\n");
    const big = crypto.randomBytes(5 * 1024 * 1024);
    const smallPath = path.join(scratch, "small.txt");
    const bigPath = path.join(scratch, "big.bin");
    fs.writeFileSync(smallPath, small);
    fs.writeFileSync(bigPath, big);
    await page.setInputFiles("#picker", [smallPath, bigPath]);
    await waitForRows(page, (n) => n.includes("small.txt") && n.includes("big.bin"), "both uploads");
    await waitForFile(path.join(documents, "docs", "big.bin"), big);
    check(sha(fs.readFileSync(path.join(documents, "docs", "small.txt"))) === sha(small), "small.txt differs on disk");
    check(sha(fs.readFileSync(path.join(documents, "docs", "big.bin"))) === sha(big), "big.bin differs on disk");

    // The same name again lands beside the first.
    await page.setInputFiles("#picker", [smallPath]);
    await waitForRows(page, (n) => n.includes("small 2.txt"), "the clashing upload as small 2.txt");
    check(fs.readFileSync(path.join(documents, "docs", "small 2.txt")).equals(small), "small 2.txt differs");
    check(fs.readFileSync(path.join(documents, "docs", "small.txt")).equals(small), "small.txt was replaced");

    // Delete with confirmation.
    await selectRow(page, "small 2.txt");
    await page.click("#delete");
    await page.click("#confirm-form button[type=submit]");
    await waitForRows(page, (n) => !n.includes("small 2.txt") && n.includes("small.txt"), "the listing after delete");
    check(!fs.existsSync(path.join(documents, "docs", "small 2.txt")), "small 2.txt is still on disk");

    // Zip a folder from the root, watching the progress the page polls for.
    await page.click("#crumbs a:text-is('Documents')");
    await waitForRows(page, (n) => n.includes("hello.txt"), "the root again");
    const statuses = [];
    page.on("response", async (response) => {
        if (response.url().includes("type=status")) statuses.push(await response.text());
    });
    let dialogOpened = false;
    await page.exposeFunction("zipDialogOpened", () => { dialogOpened = true; });
    await page.evaluate(() => {
        const dialog = document.getElementById("zip-dialog");
        new MutationObserver(() => { if (dialog.open) window.zipDialogOpened(); })
            .observe(dialog, { attributes: true, attributeFilter: ["open"] });
    });
    await selectRow(page, "docs");
    const [download] = await Promise.all([page.waitForEvent("download", { timeout: TIMEOUT }), page.click("#download-zip")]);
    check(download.suggestedFilename() === "docs.zip", "the archive is named " + download.suggestedFilename());
    const zipPath = path.join(scratch, "docs.zip");
    await download.saveAs(zipPath);
    const zip = fs.readFileSync(zipPath);
    check(zip.slice(0, 4).equals(Buffer.from([0x50, 0x4b, 0x03, 0x04])), "the download is no zip archive");
    for (const entry of ["docs/inner.txt", "docs/big.bin", "docs/small.txt"])
        check(zip.includes(Buffer.from(entry)), "the archive lacks " + entry);
    check(dialogOpened, "the progress dialog never opened");
    check(statuses.length > 0, "the page never asked for the zip status");
    const last = statuses[statuses.length - 1];
    check(/'isFinished':1/.test(last) && /'totalSize':[1-9]/.test(last), "the last status was " + last);
}

// Mistakes a new user makes, at the width of a laptop and of a phone.
async function errors(page) {
    for (const viewport of [{ width: 1366, height: 768 }, { width: 390, height: 844 }]) {
        await page.setViewportSize(viewport);
        const tag = viewport.width + "px: ";
        await page.goto(base + "/");
        await waitForRows(page, (n) => n.includes("hello.txt"), "the root");

        // Escape resolves the dialog once: the next New folder makes one folder.
        const first = "Esc " + viewport.width, second = "Kept " + viewport.width;
        await page.click("#new-folder");
        await page.fill("#folder-name", first);
        await page.keyboard.press("Escape");
        await page.click("#new-folder");
        await page.fill("#folder-name", second);
        await page.keyboard.press("Enter");
        await waitForRows(page, (n) => n.includes(second), tag + "the new folder");
        check(!fs.existsSync(path.join(documents, first)), tag + "an Escaped folder was made");
        check(!fs.existsSync(path.join(documents, second + " 2")), tag + "one New folder made two folders");

        // A refused name is said in words and stays until dismissed.
        await page.click("#new-folder");
        await page.fill("#folder-name", "bad\u202ename");
        await page.keyboard.press("Enter");
        await page.waitForSelector("#error:not([hidden])");
        check(/A name cannot contain/.test(await page.textContent("#error-text")), tag + "the reason is not shown");
        check(await page.isVisible("#error-dismiss"), tag + "the error cannot be dismissed");
        await page.click("#error-dismiss");
        check(await page.isHidden("#error"), tag + "the error stays after dismissing");

        // Keyboard only: the upload button takes focus and Enter opens the picker.
        await page.evaluate(() => {
            window.pickerOpened = false;
            document.getElementById("picker").addEventListener("click", () => { window.pickerOpened = true; }, { once: true });
        });
        await page.focus("#upload-button");
        await page.keyboard.press("Enter");
        await page.waitForFunction(() => window.pickerOpened);
        const clash = path.join(scratch, "hello.txt");
        fs.writeFileSync(clash, "again");
        // Chromium may or may not show the chooser it was asked for; the files go in through the picker either way.
        await page.setInputFiles("#picker", [clash]);
        await page.waitForSelector(".upload .state:text-matches('Saved as')");
        const saved = await page.textContent(".upload .state:text-matches('Saved as')");
        check(/hello \d+\.txt/.test(saved), tag + "the clash says " + saved);
        await page.evaluate(() => { for (const row of document.querySelectorAll(".upload")) row.remove(); });

        // A folder that is gone is not found, not empty; the title and heading name the folder.
        await page.goto(base + "/#/nothere");
        await page.waitForSelector("#error:not([hidden])");
        check((await page.textContent("#error-text")) === "This folder no longer exists", tag + "a missing folder");
        await page.goto(base + "/#/docs");
        await waitForRows(page, (n) => n.includes("inner.txt"), tag + "docs");
        check((await page.title()).startsWith("docs"), tag + "the title is " + (await page.title()));
        check((await page.evaluate(() => document.activeElement.id)) === "folder-heading", tag + "focus after navigation");
    }
}

// The page reads the share's answers (single-quoted strings with backslash escapes) without evaluating them.
async function answers(page) {
    const cases = [
        ["{'a':'plain','n':-2.5,'l':[1,{}]}", { a: "plain", n: -2.5, l: [1, {}] }],
        ["{'a':'it\\'s'}", { a: "it's" }],
        ["{'a':'end\\\\'}", { a: "end\\" }],
        ["{'a':'\\\\\\''}", { a: "\\'" }],
        ["{'a':'say \"hi\"'}", { a: "say \"hi\"" }],
        ["{'a':'\\n\\t\\u00e9\\u0001'}", { a: "\n\t\u00e9\u0001" }],
        ["{'a':'x'} trailing", null],
        ["{'a':'open}", null],
        ["{'a':alert(1)}", null],
        ["{'a':'\u0001'}", null],
    ];
    const results = await page.evaluate((texts) => texts.map((text) => {
        try { return window.VantorilexShare.parseAnswer(text); } catch (e) { return e instanceof SyntaxError ? null : "threw " + e; }
    }), cases.map((c) => c[0]));
    cases.forEach(([text, want], i) =>
        check(JSON.stringify(results[i]) === JSON.stringify(want), "answer " + text + " read as " + JSON.stringify(results[i])));
}

// Order, and a folder of 5,000 files: the timings are reported, not asserted (machines differ).
async function order(page) {
    const folder = path.join(documents, "many");
    fs.mkdirSync(folder);
    for (let i = 1; i <= 5000; ++i) fs.writeFileSync(path.join(folder, "f" + i + ".txt"), "x".repeat(i % 7));
    fs.mkdirSync(path.join(folder, "zdir"));
    await page.goto(base + "/#/many");
    await page.waitForFunction(() => document.querySelectorAll("#rows tr").length > 20, null, { timeout: TIMEOUT });
    // From the answer's arrival to the first frame painted after its rows were made.
    const shown = await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(() => {
        const at = (name) => (performance.getEntriesByName(name, "mark")[0] || { startTime: NaN }).startTime;
        resolve({ answer: at("share-answer"), read: at("share-read"), listed: at("share-listed"), painted: performance.now() });
    }))));
    const ms = (from, to) => (shown[to] - shown[from]).toFixed(0) + " ms";
    console.log("5000-row folder shown " + ms("answer", "painted") + " after its answer began to arrive, " + ms("read", "painted") +
                " after it was read (body " + ms("answer", "read") + ", rows made " + ms("read", "listed") + ", painted " +
                ms("listed", "painted") + ")");
    let names = await rowNames(page);
    check(names[0] === "zdir", "folders come first: " + names.slice(0, 3));
    check(names[1] === "f1.txt" && names[2] === "f2.txt" && names[10] === "f10.txt", "natural order: " + names.slice(0, 11));

    const selectAll = await page.evaluate(() => {
        const start = performance.now();
        document.getElementById("select-all").click();
        return performance.now() - start;
    });
    console.log("Select all of 5000 rows took " + selectAll.toFixed(1) + " ms");
    check((await page.textContent("#selection-count")) === "5001 selected", "select all selected " + (await page.textContent("#selection-count")));
    await page.click("#select-all");

    // A change keeps the rows it does not touch: a new folder adds one row, the others stay.
    await page.evaluate(() => { window.keptRow = document.querySelector("#rows tr.file"); });
    await page.click("#new-folder");
    await page.fill("#folder-name", "new one");
    await page.keyboard.press("Enter");
    await waitForRows(page, (n) => n[0] === "new one", "the new folder first");
    check(await page.evaluate(() => window.keptRow.isConnected && window.keptRow.querySelector("a").textContent === "f1.txt"),
          "the listing was rebuilt for one new folder");

    await page.click("th[data-sort=size] button");
    check((await page.getAttribute("th[data-sort=size]", "aria-sort")) === "ascending", "size is not the sort");
    check((await page.getAttribute("th[data-sort=name]", "aria-sort")) === "none", "name still claims the sort");
    check(page.url().includes("sort=size"), "the order is not in the address: " + page.url());
    await page.click("th[data-sort=size] button");
    check((await page.getAttribute("th[data-sort=size]", "aria-sort")) === "descending", "a second click does not reverse");
    names = await rowNames(page);
    check([names[0], names[1]].sort().join() === "new one,zdir" && Number(/\d+/.exec(names[2])[0]) % 7 === 6, "largest first after the folders: " + names.slice(0, 3));
    // Scrolling to the end brings in the rest.
    for (let i = 0; i < 100 && (await page.$("#more-rows")); ++i) await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
    await page.waitForFunction(() => document.querySelectorAll("#rows tr").length === 5002, null, { timeout: TIMEOUT });
    // The order survives a reload from the address.
    await page.reload();
    await page.waitForFunction(() => document.querySelectorAll("#rows tr").length > 20, null, { timeout: TIMEOUT });
    check((await page.getAttribute("th[data-sort=size]", "aria-sort")) === "descending", "the order was lost on reload");
    await answers(page);
}

// Drops a folder of the disk on the page as a person would: Chromium gets the real folder and the page
// walks its entries. One session for every drop: detaching it cuts the next drag short.
let dragSession = null;
async function dropFolder(page, folder) {
    if (!dragSession) dragSession = await page.context().newCDPSession(page);
    const data = { items: [], files: [folder], dragOperationsMask: 1 };
    for (const type of ["dragEnter", "dragOver", "drop"])
        await dragSession.send("Input.dispatchDragEvent", { type, x: 200, y: 300, data });
}

function sameTree(from, to) {
    for (const name of fs.readdirSync(from)) {
        const a = path.join(from, name), b = path.join(to, name);
        check(fs.existsSync(b), b + " is missing");
        if (fs.statSync(a).isDirectory()) {
            check(fs.statSync(b).isDirectory(), b + " is no folder");
            sameTree(a, b);
        } else {
            check(sha(fs.readFileSync(a)) === sha(fs.readFileSync(b)), b + " differs");
        }
    }
}

async function waitForTray(page, predicate, what) {
    const deadline = Date.now() + TIMEOUT;
    let text = "";
    while (Date.now() < deadline) {
        text = await page.textContent("#uploads");
        if (predicate(text)) return text;
        await page.waitForTimeout(50);
    }
    throw new Error("the tray never showed " + what + "; it shows " + text);
}

// Dropped folders go up with their sub-folders; what the share refuses is said in the tray.
async function folders(page) {
    const tree = path.join(scratch, "tree");
    fs.mkdirSync(path.join(tree, "sub", "deeper"), { recursive: true });
    fs.mkdirSync(path.join(tree, "empty"));
    fs.writeFileSync(path.join(tree, "a.txt"), "a");
    fs.writeFileSync(path.join(tree, "sub", "b.bin"), crypto.randomBytes(300 * 1024));
    fs.writeFileSync(path.join(tree, "sub", "deeper", "c.txt"), "c \u00e9");
    for (let i = 0; i < 120; ++i) fs.writeFileSync(path.join(tree, "sub", "n" + i + ".txt"), String(i)); // beyond one read of entries

    await page.setViewportSize({ width: 1366, height: 768 });
    await page.goto(base + "/");
    await waitForRows(page, (n) => n.includes("hello.txt"), "the root");
    await dropFolder(page, tree);
    await waitForRows(page, (n) => n.includes("tree"), "the dropped folder");
    await waitForTray(page, (t) => /123 of 123 files uploaded/.test(t), "every file of the folder uploaded");
    sameTree(tree, path.join(documents, "tree"));

    // Again at the width of a phone: the same name lands beside the first, and a sub-folder the share
    // refuses is named with its reason while the rest goes up.
    await page.setViewportSize({ width: 390, height: 844 });
    await page.goto(base + "/");
    await waitForRows(page, (n) => n.includes("tree"), "the root");
    const bad = path.join(tree, "bad\u202efolder");
    fs.mkdirSync(bad);
    fs.writeFileSync(path.join(bad, "lost.txt"), "lost");
    await dropFolder(page, tree);
    const said = await waitForTray(page, (t) => /Failed in part/.test(t) && /files uploaded/.test(t), "the refused sub-folder");
    check(/tree\/ \u2192 tree 2\//.test(said), "the tray does not say where the folder went: " + said);
    check(said.includes("bad\u202efolder") && /A name cannot contain|control|direction/i.test(said), "the reason is not said: " + said);
    check(await page.isVisible(".folder-upload.failed .state"), "the failure is not visible on a phone");
    fs.rmSync(bad, { recursive: true });
    sameTree(tree, path.join(documents, "tree 2"));
    check(!fs.existsSync(path.join(documents, "tree 2", "bad\u202efolder")), "the refused folder was made");

    // A folder the share cannot take at all is refused in words.
    const system = path.join(scratch, "System");
    fs.mkdirSync(system);
    fs.writeFileSync(path.join(system, "x.txt"), "x");
    // A synthetic drag can be lost while Chromium still ends the previous one: drop again until the
    // page has taken it (the tray names the folder), as a person would.
    for (let tries = 0; tries < 5; ++tries) {
        await dropFolder(page, system);
        const taken = await page.waitForFunction(() => document.getElementById("uploads").textContent.includes("System"),
                                                 null, { timeout: 10000 }).then(() => true, () => false);
        if (taken) break;
    }
    await waitForTray(page, (t) => t.includes("Failed: \u2018System\u2019 is reserved") || t.includes("Failed: 'System' is reserved"),
                      "the reserved name refused");
}

// Every text the page shows, in each state at both widths, against what is painted behind it: the
// contrast ratio (WCAG 2) must be at least 4.5:1. Colours come from Chromium's computed styles, with
// translucent backgrounds and opacity blended as painted.
function auditContrast() {
    const parse = (text) => {
        const m = /rgba?\(([\d.]+),\s*([\d.]+),\s*([\d.]+)(?:,\s*([\d.]+))?\)/.exec(text);
        return m ? [Number(m[1]), Number(m[2]), Number(m[3]), m[4] === undefined ? 1 : Number(m[4])] : [0, 0, 0, 0];
    };
    const over = (top, under, alpha) => top.slice(0, 3).map((c, i) => c * alpha + under[i] * (1 - alpha));
    const luminance = (rgb) => {
        const [r, g, b] = rgb.map((c) => { c /= 255; return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; });
        return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    const ratio = (a, b) => {
        const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
        return (hi + 0.05) / (lo + 0.05);
    };
    const visible = (el) => {
        if (!el.getClientRects().length) return false;
        const style = getComputedStyle(el);
        if (style.visibility !== "visible") return false;
        const dialog = el.closest("dialog");
        return !dialog || dialog.open;
    };
    const painted = (el) => {
        // Ancestors from the root down; a dialog sits on its own over the page.
        const chain = [];
        for (let at = el; at; at = at.parentElement) {
            chain.unshift(at);
            if (at.tagName === "DIALOG") break;
        }
        let backdrop = [255, 255, 255];
        let behindGroup = null, groupOpacity = 1;
        for (const at of chain) {
            const style = getComputedStyle(at);
            const opacity = Number(style.opacity);
            if (opacity < 1) {
                if (!behindGroup) behindGroup = backdrop;
                groupOpacity *= opacity;
            }
            const bg = parse(style.backgroundColor);
            backdrop = over(bg, backdrop, bg[3]);
        }
        const fg = parse(getComputedStyle(el).color);
        let text = over(fg, backdrop, fg[3]);
        if (behindGroup) {
            text = over(text, behindGroup, groupOpacity);
            backdrop = over(backdrop, behindGroup, groupOpacity);
        }
        return [text, backdrop];
    };
    const failures = [];
    for (const el of document.querySelectorAll("body *")) {
        const hasText = Array.from(el.childNodes).some((n) => n.nodeType === 3 && n.textContent.trim()) ||
                        (el.tagName === "INPUT" && /text|password/.test(el.type) && el.value);
        if (!hasText || !visible(el)) continue;
        const [text, backdrop] = painted(el);
        const r = ratio(text, backdrop);
        if (r < 4.5) {
            const what = el.tagName.toLowerCase() + (el.id ? "#" + el.id : "") + (el.className ? "." + String(el.className).replace(/ /g, ".") : "");
            failures.push(what + " \u201c" + (el.value || el.textContent).trim().slice(0, 30) + "\u201d " + r.toFixed(2) + ":1 (" +
                          text.map(Math.round) + " on " + backdrop.map(Math.round) + ")");
        }
    }
    return failures;
}

async function contrast(page) {
    const failures = new Map(); // failure -> the states it was seen in
    let where = "";
    const audit = async (state) => {
        for (const failure of await page.evaluate(auditContrast))
            failures.set(failure, (failures.get(failure) || []).concat(where + state.replace(/\s+/g, " ")));
    };
    const clash = path.join(scratch, "hello.txt");
    fs.writeFileSync(clash, "again");
    const refused = path.join(scratch, "bad\u202ename.txt");
    fs.writeFileSync(refused, "bad");
    for (const viewport of [{ width: 1366, height: 768 }, { width: 390, height: 844 }]) {
        where = viewport.width + "px ";
        await page.setViewportSize(viewport);
        await page.goto(base + "/");
        await waitForRows(page, (n) => n.includes("hello.txt"), "the root");
        await audit("normal, nothing selected");

        for (const target of ["#upload-button", "#new-folder", "#crumbs a", "#rows tr.file a", "#rows tr.folder a", "th[data-sort=size] button"]) {
            await page.hover(target);
            await audit("hover " + target);
        }
        await page.mouse.move(0, 0);
        await page.focus("#rows tr.file a");
        for (let i = 0; i < 14; ++i) {
            await page.keyboard.press("Tab");
            await audit("focus " + (await page.evaluate(() => document.activeElement.id || document.activeElement.textContent.trim().slice(0, 20))));
        }
        await selectRow(page, "hello.txt");
        await page.hover("#rows tr.file td.num");
        await audit("selected");
        await page.hover("#delete");
        await audit("hover on an enabled Delete");

        await page.click("#new-folder");
        await page.fill("#folder-name", "a name");
        await audit("new-folder dialog");
        await page.fill("#folder-name", "bad\u202ename");
        await page.keyboard.press("Enter");
        await page.waitForSelector("#error:not([hidden])");
        await audit("error");
        await page.click("#delete");
        await page.waitForSelector("#confirm-dialog[open]");
        await audit("delete dialog");
        await page.click("#confirm-cancel");

        await page.evaluate(() => document.getElementById("drop").classList.add("over"));
        await audit("drop target");
        await page.evaluate(() => document.getElementById("drop").classList.remove("over"));

        await page.setInputFiles("#picker", [clash, refused]);
        await page.waitForSelector(".upload .state:text-matches('Saved as')");
        await page.waitForSelector(".upload.failed .state");
        await audit("tray with a renamed and a refused upload");
        await page.hover(".upload button");
        await audit("tray, hover Cancel");
        await page.evaluate(() => { for (const row of document.querySelectorAll(".upload")) row.remove(); });

        await page.goto(base + "/#/empty");
        await page.waitForSelector("#empty:not([hidden])");
        await audit("empty folder");
        await page.evaluate(() => { const box = document.getElementById("status"); box.textContent = "Zip cancelled."; box.hidden = false; });
        await audit("status message");
    }
    check(failures.size === 0, "text below 4.5:1 contrast:\n  " +
          Array.from(failures, ([failure, states]) => failure + " in " + states.slice(0, 3).join(", ") +
                     (states.length > 3 ? " and " + (states.length - 3) + " more" : "")).join("\n  "));
}

async function password(page) {
    await page.goto(base + "/");
    await page.waitForSelector("#password-dialog[open]", { timeout: TIMEOUT });
    check((await rowNames(page)).length === 0, "a locked root listed its files");

    // A wrong password is asked for again.
    await page.fill("#password", "wrong");
    await page.click("#password-form button[type=submit]");
    await page.waitForSelector("#password-dialog[open]", { timeout: TIMEOUT });
    check((await rowNames(page)).length === 0, "a wrong password listed files");
    await page.waitForFunction(() => document.getElementById("password-detail").textContent === "Wrong password");

    // A cancelled prompt leaves a way to try again.
    await page.click("#password-cancel");
    await page.click("#locked-retry");
    await page.waitForSelector("#password-dialog[open]", { timeout: TIMEOUT });

    await page.fill("#password", "s3cret \u00e9");
    await page.click("#password-form button[type=submit]");
    await waitForRows(page, (n) => n.includes("hello.txt"), "the unlocked root");

    // The login carries on to a folder below.
    await page.click("#rows a:text-is('docs')");
    await waitForRows(page, (n) => n.includes("inner.txt"), "the folder below the unlocked root");
}

// Bytes of a seeded generator (xorshift32), the same on every run.
function seededBytes(size, seed) {
    const bytes = Buffer.alloc(size);
    let x = seed >>> 0 || 1;
    for (let i = 0; i < size; i++) {
        x ^= x << 13; x >>>= 0;
        x ^= x >>> 17;
        x ^= x << 5; x >>>= 0;
        bytes[i] = x & 0xff;
    }
    return bytes;
}
// Null when equal, else where they first differ.
function firstDifference(sent, got) {
    const common = Math.min(sent.length, got.length);
    for (let i = 0; i < common; i++)
        if (sent[i] !== got[i]) return "first difference at byte " + i + " (sent " + sent.length + " B, got " + got.length + " B)";
    return sent.length === got.length ? null : "first difference at byte " + common + " (sent " + sent.length + " B, got " + got.length + " B)";
}

// Files of 200 KB and 5 MB through the page's own upload (two at a time, as the page sends them),
// and 200 KB as a browser's multipart form; each stored file is compared with what was sent. A
// browser drops idle connections while its user picks files, so most go up on a new connection,
// head and body in one write, as the first request there; three rounds of those, then one upload
// on a connection kept from before.
async function uploadBytes(page) {
    await page.goto(base + "/");
    await waitForRows(page, (n) => n.includes("hello.txt"), "the root");
    const closeConnections = () => page.evaluate(() => chrome.benchmarking.closeConnections());
    const damaged = [];
    let count = 0;
    async function throughPage(files) {
        for (const [name, data] of files) fs.writeFileSync(path.join(scratch, name), data);
        await page.setInputFiles("#picker", files.map(([name]) => path.join(scratch, name)));
        await waitForRows(page, (n) => files.every(([name]) => n.includes(name)), JSON.stringify(files.map(([name]) => name)));
        for (const [name, data] of files) {
            await waitForFile(path.join(documents, name), data);
            const damage = firstDifference(data, fs.readFileSync(path.join(documents, name)));
            if (damage) damaged.push(name + " through the page: " + damage);
            count++;
        }
    }
    async function asForm(name, data) {
        const status = await page.evaluate(async ([name, base64]) => {
            const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
            const body = new FormData();
            body.append("file", new Blob([bytes]), name);
            const answer = await fetch("/?type=upload", { method: "POST", body });
            return answer.status;
        }, [name, data.toString("base64")]);
        count++;
        const stored = path.join(documents, name);
        if (status !== 200) damaged.push(name + " as a form: answered " + status);
        else if (!fs.existsSync(stored)) damaged.push(name + " as a form: answered 200, nothing stored");
        else {
            const damage = firstDifference(data, fs.readFileSync(stored));
            if (damage) damaged.push(name + " as a form: " + damage);
        }
    }
    for (let round = 1; round <= 3; round++) {
        await closeConnections();
        await throughPage([["page-200k-" + round + ".bin", seededBytes(200000, round * 10 + 1)],
                           ["page-5m-" + round + ".bin", seededBytes(5 * 1024 * 1024, round * 10 + 2)]]);
        await closeConnections();
        await asForm("form-200k-" + round + ".bin", seededBytes(200000, round * 10 + 3));
    }
    await throughPage([["kept-200k.bin", seededBytes(200000, 4)]]);
    const failed = await page.$$eval("#uploads .upload.failed", (rows) => rows.map((row) => row.textContent));
    check(failed.length === 0, "uploads failed: " + JSON.stringify(failed));
    console.log(damaged.length + " of " + count + " uploads damaged");
    check(damaged.length === 0, damaged.join("; "));
}

(async () => {
    const browser = await chromium.launch({
        executablePath: "/usr/bin/chromium",
        args: ["--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
               "--disable-component-update", "--disable-sync", "--no-first-run",
               // chrome.benchmarking.closeConnections(): the page's next request opens a new connection
               "--enable-net-benchmarking"],
    });
    let failed = false;
    try {
        const context = await browser.newContext({ acceptDownloads: true });
        const page = await context.newPage();
        page.setDefaultTimeout(TIMEOUT);
        page.on("pageerror", (error) => { console.error("page error: " + error.message); failed = true; });
        if (scenario === "manage") await manage(page);
        else if (scenario === "password") await password(page);
        else if (scenario === "errors") await errors(page);
        else if (scenario === "order") await order(page);
        else if (scenario === "folders") await folders(page);
        else if (scenario === "contrast") await contrast(page);
        else if (scenario === "bytes") await uploadBytes(page);
        else throw new Error("unknown scenario " + scenario);
        if (failed) throw new Error("the page raised errors");
        console.log("scenario " + scenario + " passed");
    } finally {
        await browser.close();
    }
})().catch((error) => {
    console.error(error && error.stack ? error.stack : String(error));
    process.exit(1);
});
