// Called with the message limit in bytes. Returns the JSON text of {accessibility, dom}: sizes
// the replies of Accessibility.getFullAXTree and DOM.getDocument cannot be smaller than, each
// counted no further than just past the limit; 0 where nothing is sure.
((limit) => {
  const none = JSON.stringify({ accessibility: 0, dom: 0 });
  try {
    if (typeof document === 'undefined' || !document.body) return none;
    // The least bytes a node takes in each reply, measured on Chromium's replies with short
    // ids: an element and a text of the document tree; a link, button or form field, and a
    // shown text (with its inline box), of the accessibility tree. A text adds its first 1000
    // code units once to the document tree, and its characters other than white space (which
    // the tree's names collapse) three times to the accessibility tree.
    const DOM_ELEMENT = 120;
    const DOM_TEXT = 100;
    const AX_TEXT = 480;
    const AX_CONTROL = 500;
    const length = (text) => Math.min(text.data.length, 1000);
    const shownLength = (text) => Math.min(text.data.replace(/\s+/g, '').length, 1000);
    // The links, buttons, fields and texts the tree surely shows: rendered, and outside the
    // subtrees that the tree shows in part or not at all.
    const accessibilityFloor = (candidates) => {
      // Without these tests of checkVisibility (older browsers ignore what they do not know)
      // nothing is sure.
      const known = new Set();
      document.body.checkVisibility(new Proxy({}, { get: (target, key) => { known.add(key); } }));
      if (!known.has('visibilityProperty') || !known.has('contentVisibilityAuto')) return 0;
      const kept = ['none', 'presentation', 'generic', 'group', 'region', 'main', 'navigation',
        'list', 'listitem', 'button', 'link', 'heading', 'banner', 'contentinfo',
        'complementary', 'form', 'search', 'article', 'document', 'paragraph', 'table', 'row',
        'rowgroup', 'cell', 'gridcell', 'columnheader', 'rowheader', 'grid', 'toolbar', 'dialog',
        'alertdialog', 'status', 'alert', 'log', 'note', 'figure', 'section', 'tabpanel', 'menu',
        'menubar', 'tree', 'treeitem', 'feed', 'application'];
      const hiding = '[inert], [aria-hidden]:not([aria-hidden="false" i]), [role]:not(' +
          kept.map((role) => `[role="${role}" i]`).join(', ') + '), svg, math, select, ' +
          'textarea, iframe, object, embed, video, audio, canvas, picture, noscript, datalist, ' +
          'option, optgroup, progress, meter, template';
      const hidden = new Set();
      const hide = (root, self) => {
        if (self) hidden.add(root);
        for (const inner of root.getElementsByTagName('*')) hidden.add(inner);
      };
      for (const root of document.querySelectorAll(hiding)) {
        if (!hidden.has(root)) hide(root, true);
      }
      // What a shadow tree shows of its host's children, and how, cannot be seen from here.
      for (const element of document.getElementsByTagName('*')) {
        if (element.shadowRoot !== null || element.localName.includes('-')) hide(element, false);
      }
      // Content skipped for being off screen is left out of the tree too.
      const visible = (element) =>
        element.checkVisibility({ visibilityProperty: true, contentVisibilityAuto: true });
      const verdicts = new Map();
      const exposed = (element) => {
        let verdict = verdicts.get(element);
        if (verdict === undefined) {
          verdict = element instanceof HTMLElement && !hidden.has(element) && visible(element);
          verdicts.set(element, verdict);
        }
        return verdict;
      };
      let floor = 0;
      const controls = document.body.querySelectorAll(
          'button, a[href], input:not([type="hidden" i]), select, textarea');
      for (const control of controls) {
        if (floor > limit) return floor;
        // A list or text field hides its own content: it is judged by where it stands.
        const boxed = control.localName === 'select' || control.localName === 'textarea';
        const holder = boxed ? control.parentElement : control;
        if (holder !== null && exposed(holder) && (!boxed || visible(control))) {
          floor += AX_CONTROL;
        }
      }
      for (const text of candidates) {
        if (floor > limit) return floor;
        const parent = text.parentElement;
        if (parent !== null && exposed(parent)) floor += AX_TEXT + 3 * shownLength(text);
      }
      return floor;
    };
    // Bounds from above first, from counts the page keeps or finds without touching a node:
    // only a page that may be past the limit is counted exactly.
    const elements = document.getElementsByTagName('*').length;
    const tagged = ['a', 'button', 'input', 'select', 'textarea']
        .reduce((sum, tag) => sum + document.getElementsByTagName(tag).length, 0);
    const textCount = document.evaluate('count(//text())', document, null,
                                        XPathResult.NUMBER_TYPE, null).numberValue;
    const characters = document.documentElement.textContent.length;
    const domMayExceed = elements * DOM_ELEMENT + textCount * DOM_TEXT + characters > limit;
    const axMayExceed = tagged * AX_CONTROL + textCount * AX_TEXT + 3 * characters > limit;
    if (!domMayExceed && !axMayExceed) return none;
    const texts = [];
    const walker = document.createTreeWalker(document, NodeFilter.SHOW_TEXT);
    for (let text = walker.nextNode(); text; text = walker.nextNode()) texts.push(text);
    const shown = texts.filter((text) => /\S/.test(text.data));
    const floors = { accessibility: 0, dom: 0 };
    if (domMayExceed) {
      floors.dom = elements * DOM_ELEMENT +
          shown.reduce((sum, text) => sum + DOM_TEXT + length(text), 0);
    }
    // A modal dialog leaves the rest of the page out of the tree.
    if (axMayExceed && !document.querySelector('dialog:modal')) {
      floors.accessibility = accessibilityFloor(shown);
    }
    return JSON.stringify(floors);
  } catch (error) {
    return none;
  }
})
