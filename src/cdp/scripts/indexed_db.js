(async () => {
  // Opens an existing database without ever creating or upgrading one: an open that would
  // create it is aborted, a connection that arrives late is closed at once.
  const open = (name) => new Promise((resolve) => {
    let settled = false;
    const settle = (db) => {
      if (settled) {
        if (db) db.close();
        return;
      }
      settled = true;
      resolve(db);
    };
    let request;
    try {
      request = indexedDB.open(name);
    } catch (error) {
      settle(null);
      return;
    }
    request.onupgradeneeded = () => {
      try {
        request.transaction.abort();
      } catch (error) {
        // The open fails either way.
      }
    };
    request.onsuccess = () => settle(request.result);
    request.onerror = (event) => {
      event.preventDefault();
      settle(null);
    };
    request.onblocked = () => settle(null);
  });
  const count = (store) => new Promise((resolve) => {
    try {
      const request = store.count();
      request.onsuccess = () => resolve(typeof request.result === 'number' ? request.result : null);
      request.onerror = (event) => {
        event.preventDefault();
        resolve(null);
      };
    } catch (error) {
      resolve(null);
    }
  });
  const describe = async (name) => {
    const db = await open(name);
    if (!db) return [];
    db.onversionchange = () => db.close();
    const names = Array.from(db.objectStoreNames);
    let transaction = null;
    try {
      if (names.length > 0) transaction = db.transaction(names, 'readonly');
    } catch (error) {
      transaction = null;
    }
    if (!transaction) {
      db.close();
      return names.map((store) => ({ name: store, count: null }));
    }
    const counts = names.map((store) => count(transaction.objectStore(store)));
    db.close();
    const found = await Promise.all(counts);
    return names.map((store, index) => ({ name: store, count: found[index] }));
  };
  try {
    if (typeof indexedDB === 'undefined' || typeof indexedDB.databases !== 'function') return '[]';
    const listed = await indexedDB.databases();
    const names = Array.from(listed)
      .map((database) => (database ? database.name : undefined))
      .filter((name) => typeof name === 'string' && name !== '')
      .slice(0, 50);
    const result = [];
    for (const name of names) {
      let stores = [];
      try {
        stores = await describe(name);
      } catch (error) {
        stores = [];
      }
      result.push({ name, stores });
    }
    return JSON.stringify(result);
  } catch (error) {
    return '[]';
  }
})()
