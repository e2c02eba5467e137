(() => {
  const none = JSON.stringify({ entries: [], total: 0 });
  try {
    if (typeof document === 'undefined' || !document.body) return none;
    // Cuts to at most `limit` UTF-16 code units without splitting a surrogate pair.
    const cut = (text, limit) => {
      if (text.length <= limit) return text;
      const last = text.charCodeAt(limit - 1);
      return text.slice(0, last >= 0xd800 && last <= 0xdbff ? limit - 1 : limit);
    };
    const byTag = {
      a: 'link', button: 'button', textarea: 'input', select: 'input',
      h1: 'heading', h2: 'heading', h3: 'heading', h4: 'heading', h5: 'heading', h6: 'heading',
      nav: 'nav', main: 'main', form: 'form', dialog: 'dialog', table: 'table', img: 'img',
    };
    const roleOf = (element) => {
      const explicit = element.getAttribute('role');
      if (explicit) return explicit.toLowerCase();
      const tag = element.tagName.toLowerCase();
      if (tag === 'input') {
        const type = String(element.getAttribute('type') || '').toLowerCase();
        // Hidden inputs carry tokens by design and show nothing: no node, as in the DOM stage.
        if (type === 'hidden') return null;
        return type === 'password' || type === 'checkbox' || type === 'radio' ? type : 'input';
      }
      return byTag[tag] || null;
    };
    const flagged = (element, name) => {
      const text = element.getAttribute(name);
      return !!text && text !== 'false';
    };
    const statesOf = (element, role) => {
      const states = [];
      if (document.activeElement === element) states.push('focused');
      for (const [property, state] of [['disabled', 'disabled'], ['checked', 'checked'],
                                       ['readOnly', 'readonly'], ['required', 'required']]) {
        if (element[property]) states.push(state);
      }
      if (flagged(element, 'aria-current')) states.push('current');
      if (flagged(element, 'aria-invalid')) states.push('invalid');
      if (role === 'password') states.push('protected');
      return states;
    };
    const nameOf = (element) => {
      const candidates = [element.getAttribute('aria-label'), element.getAttribute('placeholder'),
                          element.textContent];
      const found = candidates.find((text) => typeof text === 'string' && text !== '');
      return found === undefined ? '' : found.trim();
    };
    // A password field's value is never read.
    const valueOf = (element, role) => {
      if (role !== 'input' && role !== 'combobox' && role !== 'searchbox') return null;
      const value = element.value;
      return typeof value === 'string' && value !== '' ? value : null;
    };
    // The text cut to 256 code units as `entry[field]`; `entry[field + 'Cut']` tells of a cut.
    const put = (entry, field, text) => {
      entry[field] = text === null ? null : cut(text, 256);
      if (text !== null && entry[field].length < text.length) entry[field + 'Cut'] = true;
    };
    // Every element with a role is counted; the first 2000 are listed.
    const entries = [];
    let total = 0;
    const stack = [[document.body, 0]];
    while (stack.length > 0) {
      const [element, depth] = stack.pop();
      const role = roleOf(element);
      let childDepth = depth;
      if (role) {
        total += 1;
        if (entries.length < 2000) {
          const entry = { role, states: statesOf(element, role), depth: Math.min(depth, 16) };
          put(entry, 'name', nameOf(element));
          put(entry, 'value', valueOf(element, role));
          entries.push(entry);
        }
        childDepth = depth + 1;
      }
      const children = element.children;
      for (let index = children.length - 1; index >= 0; index -= 1) {
        stack.push([children[index], childDepth]);
      }
    }
    return JSON.stringify({ entries, total });
  } catch (error) {
    return none;
  }
})()
